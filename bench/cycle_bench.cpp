// cycle_bench.cpp: how closely the console plugin keeps its cycle, and what CPU time it costs.
//
// Three processes at the same time, each on a block of its own and measured the same way: a bare
// loop of the 200 pauses of 10 ms that a cycle at load level 100 makes, and nothing else (this
// program started again with --bare-loop); the same loop that also formats each step's counter
// text into the block (--bare-loop-texts), which shows what the formatting alone costs; and the
// real plugin at load level 100 with a host that takes every error and caption set at once. A cycle
// ends where cycleCount rises; the first one, with the start-up in it, is left out.
//
// The CPU figures are medians over the measured cycles. Cycle i of each subject runs at the same
// time as cycle i of the others, so the plugin's excess is taken cycle by cycle against the bare
// loop's, and its median and range are shown: a cycle in which the machine did something else
// moves the mean of a few cycles by more than the half millisecond being measured.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu_meter.h"
#include "shared_access.h"
#include "test_cycle.h"
#include "test_host.h"

namespace {

constexpr int MEASURED_CYCLES = 9;
constexpr double IDEAL_MS = 2000.0;
constexpr unsigned RUN_LIMIT_MS = 60000;
constexpr char BARE_LOOP_OPTION[] = "--bare-loop";
constexpr char TEXTS_LOOP_OPTION[] = "--bare-loop-texts";

struct Figures {
    double wallMs;
    double cpuMs;                     // the median of cpuMsOfCycle
    std::vector<double> cpuMsOfCycle; // each measured cycle's CPU time, in order
    std::string source;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Cycle by cycle, what `subject` took over `reference`.
std::vector<double> ExcessOfCycles(const Figures& subject, const Figures& reference) {
    std::vector<double> excess;
    for (std::size_t i = 0; i < subject.cpuMsOfCycle.size(); ++i) {
        excess.push_back(subject.cpuMsOfCycle[i] - reference.cpuMsOfCycle[i]);
    }
    return excess;
}

// The child's side: the two phases' pauses, one cycle counted after each 200, until stopped; with
// `texts`, each step also writes its counter text as the plugin does.
int RunBareLoop(const char* name, bool texts) {
    InterfaceBlockHandle handle;
    if (!OpenInterfaceBlock(name, &handle)) {
        return 1;
    }
    PluginInterfaceBlock* block = handle.block;
    while (LoadShared(block->running) != 0) {
        for (int step = 0; step < 2 * ITERATIONS_PER_PHASE; ++step) {
            PlatformPause(STEP_PAUSE_MS);
            if (texts) {
                const std::int64_t count = AdvanceCounter(block->writeCount);
                char text[128];
                PlatformFormatCount(text, sizeof text, "%d writes step 1",
                                    static_cast<std::int32_t>(count));
                CopyBlockText(block->user1Value, text, TEXT_WIDTH);
                RaiseFlag(block->user1ValueChanged);
            }
        }
        AdvanceCount(block->cycleCount);
    }
    CloseInterfaceBlock(&handle);
    return 0;
}

// One program under measurement, on a block of its own, and what was seen of its cycles.
struct Subject {
    HostBlock host;
    std::unique_ptr<StartedProgram> program;
    std::unique_ptr<CpuMeter> meter;
    std::uint64_t endMs[MEASURED_CYCLES + 2] = {};
    std::uint64_t cpuUs[MEASURED_CYCLES + 2] = {};
    std::int32_t seen = 0;
    bool read = true;

    explicit Subject(const char* tag) : host(UniqueBlockName(tag)) {}
    bool done() const { return seen > MEASURED_CYCLES; }
};

// `loopOption` starts this program again as one of the bare loops; empty starts the plugin.
bool Start(Subject& subject, const std::string& program, const char* loopOption) {
    if (!subject.host.ok()) {
        std::fprintf(stderr, "cycle_bench: cannot create the block\n");
        return false;
    }
    PluginInterfaceBlock& block = subject.host.block();
    block = PluginInterfaceBlock{};
    block.loadLevel = 100;
    block.running = 1;
    const std::string& name = subject.host.name();
    subject.program = std::make_unique<StartedProgram>(
        program, loopOption[0] != 0 ? std::vector<std::string>{program, loopOption, name}
                                    : std::vector<std::string>{name});
    if (!subject.program->started()) {
        std::fprintf(stderr, "cycle_bench: cannot start %s\n", program.c_str());
        return false;
    }
    subject.meter = std::make_unique<CpuMeter>(*subject.program);
    return true;
}

// One look at the subject's block: a cycle's end is timed and its CPU time read, and the flags
// the plugin waits on are taken at once.
void Look(Subject& subject) {
    PluginInterfaceBlock& block = subject.host.block();
    const std::int32_t cycles = Fresh(block.cycleCount);
    if (cycles != subject.seen && cycles <= MEASURED_CYCLES + 1) {
        subject.endMs[cycles] = NowMs();
        subject.read = subject.meter->Read(&subject.cpuUs[cycles]) && subject.read;
        subject.seen = cycles;
    }
    if (Fresh(block.errorPending)) {
        block.errorPending = 0;
    }
    if (Fresh(block.labelsChanged)) {
        block.labelsChanged = 0;
    }
}

bool Finish(Subject& subject, Figures* perCycle) {
    subject.host.block().running = 0;
    unsigned exitCode = 0;
    subject.program->WaitForExit(10000, &exitCode);
    if (!subject.done() || !subject.read) {
        std::fprintf(stderr, "cycle_bench: %s after %d cycles\n",
                     subject.read ? "stopped" : "cannot read the CPU time", subject.seen);
        return false;
    }
    const int first = 1, last = MEASURED_CYCLES + 1;
    perCycle->wallMs =
        static_cast<double>(subject.endMs[last] - subject.endMs[first]) / MEASURED_CYCLES;
    perCycle->cpuMsOfCycle.clear();
    for (int cycle = first; cycle < last; ++cycle) {
        perCycle->cpuMsOfCycle.push_back(
            static_cast<double>(subject.cpuUs[cycle + 1] - subject.cpuUs[cycle]) / 1000.0);
    }
    perCycle->cpuMs = Median(perCycle->cpuMsOfCycle);
    perCycle->source = subject.meter->source();
    return true;
}

// Both run at the same time, so that whatever the machine does meanwhile costs both alike.
bool MeasureAll(const std::string& plugin, Figures* bare, Figures* texts, Figures* cycle) {
    Subject loop("bare_loop"), textLoop("text_loop"), subject("cycle_bench");
    const std::string self = ProgramBesideMe("cycle_bench");
    if (!Start(loop, self, BARE_LOOP_OPTION) || !Start(textLoop, self, TEXTS_LOOP_OPTION) ||
        !Start(subject, plugin, "")) {
        return false;
    }
    const std::uint64_t begun = NowMs();
    while (!(loop.done() && textLoop.done() && subject.done()) && NowMs() - begun < RUN_LIMIT_MS) {
        Look(loop);
        Look(textLoop);
        Look(subject);
        PauseMs(1);
    }
    const bool loopMeasured = Finish(loop, bare);
    const bool textsMeasured = Finish(textLoop, texts);
    return Finish(subject, cycle) && loopMeasured && textsMeasured;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], BARE_LOOP_OPTION) == 0) {
        return RunBareLoop(argv[2], false);
    }
    if (argc == 3 && std::strcmp(argv[1], TEXTS_LOOP_OPTION) == 0) {
        return RunBareLoop(argv[2], true);
    }
    const std::string plugin = argc > 1 ? argv[1] : ProgramBesideMe("plugin");
    Figures bare{}, texts{}, cycle{};
    if (!MeasureAll(plugin, &bare, &texts, &cycle)) {
        return 1;
    }
    const double overFloor = cycle.wallMs / bare.wallMs - 1.0;
    const std::vector<double> textsOver = ExcessOfCycles(texts, bare);
    const std::vector<double> cpuOverOfCycle = ExcessOfCycles(cycle, bare);
    const double cpuOver = Median(cpuOverOfCycle);
    const auto [fewest, most] = std::minmax_element(cpuOverOfCycle.begin(), cpuOverOfCycle.end());
    std::printf("%s at load level 100, %d cycles after the first\n", plugin.c_str(),
                MEASURED_CYCLES);
    std::printf("  CPU time from %s\n", cycle.source.c_str());
    std::printf("  bare loop of 200 pauses of 10 ms  %9.1f ms   ratio to 2000 ms %.4f\n",
                bare.wallMs, bare.wallMs / IDEAL_MS);
    std::printf("  cycle period                      %9.1f ms   ratio to 2000 ms %.4f\n",
                cycle.wallMs, cycle.wallMs / IDEAL_MS);
    std::printf("  period over the bare loop         %+9.2f %%    target within 0.5 %%: %s\n",
                overFloor * 100.0, Verdict(overFloor < 0.005 && overFloor > -0.005));
    std::printf("  CPU time, the median of the %d cycles:\n", MEASURED_CYCLES);
    std::printf("  CPU time of the bare loop         %9.3f ms   per 200 pauses\n", bare.cpuMs);
    std::printf("  CPU time of the loop with texts   %9.3f ms   per 200 pauses, %+.3f ms over the "
                "bare loop\n",
                texts.cpuMs, Median(textsOver));
    std::printf("  CPU time of the plugin            %9.3f ms   per cycle\n", cycle.cpuMs);
    std::printf("  plugin over the bare loop         %+9.3f ms   target under 0.5 ms: %s "
                "(cycle by cycle %+.3f to %+.3f ms)\n",
                cpuOver, Verdict(cpuOver < 0.5), *fewest, *most);
    return 0;
}
