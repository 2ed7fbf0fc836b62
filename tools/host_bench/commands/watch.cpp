// watch.cpp: a plugin watched inside another host, the real one: the blocks there are listed, or
// one is attached to for reading only and every rule that holds whoever the host is is checked.
#include "commands/watch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/suite.h"
#include "host/block_directory.h"
#include "host/live_view.h"
#include "host/output_files.h"
#include "host/run_loop.h"
#include "host/run_recorders.h"
#include "host/run_status.h"
#include "host/watched_block.h"
#include "record/recording.h"
#include "record/result_files.h"
#include "rules/block_fields.h"
#include "rules/conformance.h"
#include "rules/exit_codes.h"
#include "rules/shown_text.h"
#include "rules/verdict.h"

namespace {

// How long the block must stay still after the plugin's final state for the watch to end.
constexpr std::uint64_t STILL_AFTER_END_MS = 3000;
// A look that differs from the last goes to the check at once; an unchanged one goes only when
// this long has passed since the last observed. After one observed at 1000 ms, an unchanged look
// at 1049 is skipped and one at 1050 is passed on.
constexpr std::uint64_t IDLE_LOOK_MS = 50;

// Atomic because the system calls the console handler on a thread of its own, while the watch
// reads this from its loop.
std::atomic<bool> interrupted{false};

// TRUE keeps the system's default handler from ending the process, so the watch can finish and its
// files be written. Other events, such as the console closing, go on to the next handler.
BOOL WINAPI OnInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted = true;
        return TRUE;
    }
    return FALSE;
}

const char NOT_JUDGED[] =
    "Watched in another host: the rules about what the host does (errorPending and labelsChanged "
    "fall only when the host clears them; running and loadLevel change only when the host "
    "changes them), about how the plugin ends (its final state, its exit code), and whether "
    "every change is followed by its flag (a host may clear a flag before the bench sees it "
    "rise) are not judged.";

// A listing passes even when there are no blocks, or when one cannot be attached to: the reason is
// then printed in place of its fields.
int ListBlocks() {
    const std::vector<FoundBlock> blocks = FindBlocks();
    if (blocks.empty()) {
        std::printf("No interface blocks (named regions beginning with %s) exist now.\n",
                    BLOCK_NAME_PREFIX);
        return EXIT_PASSED;
    }
    std::printf("Interface blocks now:\n");
    for (const FoundBlock& found : blocks) {
        WatchedBlock block;
        std::string why;
        // A region's name is its maker's: escaped, as all else of another program's.
        std::printf("  %s\n", EscapedLine(found.name).c_str());
        if (block.Attach(found.name, &why) == AttachFault::None) {
            PluginInterfaceBlock look;
            block.Look(&look);
            std::printf("    testName %s, state %s\n",
                        FieldValue(look, FieldNamed("testName")).c_str(),
                        FieldValue(look, FieldNamed("state")).c_str());
        } else {
            std::printf("    %s\n", EscapedLine(why).c_str());
        }
        for (const RunningProcess& holder : found.holders) {
            std::printf("    held by process %lu, %s\n", holder.id,
                        EscapedLine(holder.program).c_str());
        }
        // Holders are matched by command line alone, so an empty list does not mean that no
        // process has the region open.
        if (found.holders.empty()) {
            std::printf("    held by no process whose command line names it\n");
        }
    }
    return EXIT_PASSED;
}

// One watch of a block, stepped by the bench's loop like a run.
class WatchRun : public SteppedRun {
  public:
    // The block, the options and the rule book are kept by reference and must outlive the watch;
    // the name is copied. `plot` and `trace` may be null.
    WatchRun(const WatchedBlock& block, const std::string& name, const BenchOptions& options,
             RuleBook& rules, PlotRecorder* plot, TraceWriter* trace, LiveView* view)
        : block_(block), name_(name), options_(options), rules_(rules), record_{plot, trace, view} {
    }

    // The first look is the baseline: it is handed to the check as the starting state and recorded
    // at 0 ms as both the old and the new block. Nothing here can fail, so the error text is left
    // untouched.
    bool Start(std::string*) override {
        status_ = std::make_unique<RunStatus>("watch " + name_);
        startedAt_ = BenchNowMs();
        block_.Look(&last_);
        check_ = std::make_unique<ConformanceCheck>(rules_, options_.gui, CheckMode::Watch, last_);
        record_.Change(0, last_, last_, true, true, last_.running == 0);
        return true;
    }

    // True means the watch is over. Changes are observed and recorded before the end is tested, so
    // the last look is in the record when Finish runs.
    bool Step() override {
        const std::uint64_t ms = BenchNowMs() - startedAt_;
        PluginInterfaceBlock look;
        block_.Look(&look);
        const bool changed = std::memcmp(&look, &last_, sizeof look) != 0;
        if (changed || ms - lastObservedMs_ >= IDLE_LOOK_MS) {
            // The real host cannot be asked what it wants, so its side is read from the block
            // itself: the values found there count as the host's own, and a `running` of 0 as its
            // request to stop.
            HostView host;
            host.running = look.running;
            host.loadLevel = look.loadLevel;
            host.stopRequested = look.running == 0;
            check_->Observe(ms, look, host, block_.TailFault(), block_.TailLast());
            lastObservedMs_ = ms;
        }
        // `last_` moves on only after the change is recorded, since the recorders need the old and
        // the new block. `changeMs_` restarts the wait for stillness.
        if (changed) {
            record_.Change(ms, last_, look, true, false, look.running == 0);
            last_ = look;
            changeMs_ = ms;
        }
        // Once set, this stays set; from then on only the time since the last change decides.
        if (look.state == STATE_STOPPED || look.state == STATE_CLOSED) {
            endSeen_ = true;
        }
        if (EndDue(ms)) {
            Finish(ms, look);
            return true;
        }
        // The time given is always 60 s after the current look, so it moves on with each step,
        // however long the watch lasts.
        status_->Update("the watch's end (its seconds, Ctrl+C, or the plugin's final state)",
                        startedAt_ + ms + 60000);
        return false;
    }

    // Stays 0 until Finish has run.
    double seconds() const { return seconds_; }
    std::int32_t loadLevel() const { return last_.loadLevel; }
    std::vector<FastField> fastChanges() const { return record_.rates.Fast(); }

  private:
    // Seconds of 0 set no limit. With a final state seen and the last change at 4200 ms, the watch
    // ends at 7200. A block already final and still at the start ends it at 3000, as `changeMs_`
    // begins at 0.
    bool EndDue(std::uint64_t ms) const {
        return interrupted || (options_.seconds > 0 && ms >= options_.seconds * 1000) ||
               (endSeen_ && ms - changeMs_ >= STILL_AFTER_END_MS);
    }

    // Leaves `status_` empty, so Step must not be called again afterwards.
    void Finish(std::uint64_t ms, const PluginInterfaceBlock& look) {
        HostView host;
        host.running = look.running;
        host.loadLevel = look.loadLevel;
        host.stopRequested = look.running == 0;
        // The default RunEnd stands in because a watch does not learn how the plugin's process
        // ended.
        check_->Finish(ms, look, host, block_.TailFault(), RunEnd{});
        const char* end = interrupted ? "watch interrupted" : "watch ended";
        if (record_.trace != nullptr) {
            record_.trace->Event(ms, end);
        }
        if (record_.plot != nullptr) {
            record_.plot->End(ms, true, end);
        }
        seconds_ = ms / 1000.0;
        status_.reset();
    }

    const WatchedBlock& block_;
    std::string name_;
    const BenchOptions& options_;
    RuleBook& rules_;
    RunRecorders record_;
    std::unique_ptr<RunStatus> status_;
    std::unique_ptr<ConformanceCheck> check_;
    // The latest look that differed from the one before it, or the baseline.
    PluginInterfaceBlock last_{};
    std::uint64_t startedAt_ = 0;
    std::uint64_t lastObservedMs_ = 0;
    std::uint64_t changeMs_ = 0;
    bool endSeen_ = false;
    double seconds_ = 0;
};

} // namespace

int RunWatch(const BenchOptions& options) {
    if (options.watchName.empty()) {
        return ListBlocks();
    }
    WatchedBlock block;
    std::string why;
    // A bad name is a fault of the command and gets only its message and exit code; a region that
    // is no block ends with an error verdict.
    switch (block.Attach(options.watchName, &why)) {
    case AttachFault::None:
        break;
    case AttachFault::BadName:
        std::fprintf(stderr, "host_bench: %s\n", why.c_str());
        return EXIT_BAD_COMMAND;
    case AttachFault::NotABlock:
        return EndWithoutRun(options, why);
    }
    // Tried before the watch begins, so that a path that cannot be written does not cost a long
    // watch its results.
    for (const std::string* file : {&options.reportFile, &options.traceFile, &options.plotFile}) {
        if (!file->empty() && !CanWrite(*file, &why)) {
            return EndWithoutRun(options, why);
        }
    }
    TraceWriter trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile)) {
        return EndWithoutRun(options, "cannot write " + options.traceFile);
    }
    // Set only now: until the block is attached and the files are tried, Ctrl+C ends the bench in
    // the usual way.
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
    if (!options.quiet) {
        std::printf("host_bench: watching %s (read only; Ctrl+C ends the watch)\n",
                    EscapedLine(options.watchName).c_str());
        std::fflush(stdout);
    }
    LiveView view(options.quiet, 0, options.seconds > 0 ? options.seconds : 1);
    PlotRecorder plot;
    ScenarioRecord record;
    record.name = "watch";
    record.summary = "the block " + EscapedLine(options.watchName) + ". " + NOT_JUDGED;
    // The report shows the same timeline as the plot file, so either one needs the recorder. The
    // rules are written straight into `record`, which is why it is made before the watch.
    WatchRun watch(block, options.watchName, options, record.result.rules,
                   options.plotFile.empty() && options.reportFile.empty() ? nullptr : &plot,
                   trace.open() ? &trace : nullptr, &view);
    RunOne(watch, &why);
    view.Flush();
    record.seconds = watch.seconds();
    record.result.fastChanges = watch.fastChanges();
    const RuleBook& rules = record.result.rules;
    // With neither a plot nor a report asked for, the recorder was never fed, and this timeline is
    // written nowhere.
    record.result.timeline = plot.Svg(watch.loadLevel(), rules.firstFaultMs(),
                                      "host bench watch of " + options.watchName);

    std::printf("\nWatched %s for %.1f s\n", EscapedLine(options.watchName).c_str(),
                record.seconds);
    std::printf("  %s\n", NOT_JUDGED);
    if (!record.result.fastChanges.empty()) {
        std::printf("  Changed faster than any host reads, shown in summary: %s\n",
                    FastText(record.result.fastChanges).c_str());
    }
    // Gathers what could not be written across the three files, so one failure does not stop the
    // others and the closing verdict is given it.
    std::string unwritten;
    if (trace.open()) {
        Written(trace.Close(), options.traceFile, &unwritten);
    }
    if (!options.plotFile.empty()) {
        Written(WriteTextFile(options.plotFile, record.result.timeline), options.plotFile,
                &unwritten);
    }
    if (!options.reportFile.empty()) {
        Written(WriteReport(options.reportFile, "host_bench --watch " + options.watchName, {record},
                            record.seconds, options.strict),
                options.reportFile, &unwritten);
    }
    return PrintConformance(rules, options.strict, unwritten);
}
