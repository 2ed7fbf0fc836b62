// plugin_end.cpp: the end of a plugin's run: the block as the plugin left it, what wrote it after
// its end, what it left running, and the rules judged once it has ended.
#include <algorithm>
#include <cstring>

#include "host/bench_clock.h"
#include "host/run_loop.h"
#include "host/start_gate.h"
#include "record/recording.h"
#include "runs/left_behind.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"

namespace {
// How much earlier than it was seen the end may be put: the system's record of it is to the
// millisecond, the bench's notice of it later by its looks and its load.
constexpr std::uint64_t MAX_END_SEEN_LATE_MS = 2000;
} // namespace

// The plugin's end, as the host sees it: the block as it left it, on the trace and the timeline.
void PluginRun::MarkEnd() {
    endMarked_ = true;
    PluginStarts().Leave(this);
    QuickLooksDone();
    std::uint64_t endMs = BenchNowMs() - startedAt_;
    if (closing_ && !outcome_.stopped) {
        // Closed through its window: the end counts as asked for.
        outcome_.stopped = true;
        outcome_.stopMs = closeMs_;
    }
    outcome_.endMs = endMs;
    outcome_.exitCode = program_.exitCode();
    if (tracer_ != nullptr) {
        // The last of the plugin's events, each a look, before the block as it left it.
        std::vector<TraceEvent> events;
        PluginInterfaceBlock now;
        tracer_->Drain(&events, &now);
        for (TraceEvent& event : events) {
            event.ms = event.ms > startedAt_ ? event.ms - startedAt_ : 0;
            AbsorbTrace(event);
        }
    }
    // The end when it came, not when it was seen: what writes the block after it is timed from
    // there. Never before what was seen of the run already.
    const std::uint64_t ago = std::min(program_.EndedMsAgo(), MAX_END_SEEN_LATE_MS);
    endMs = std::max(endMs - std::min(ago, endMs), std::max(lastObservedMs_, outcome_.stopMs));
    outcome_.endMs = endMs;
    region_->Look(&look_);
    if (std::memcmp(&look_, &last_, sizeof look_) != 0) {
        record_.Change(endMs, last_, look_, true, true, outcome_.stopped);
    }
    last_ = look_;
    tailAtEnd_ = region_->TailFault();
    if (record_.trace != nullptr) {
        record_.trace->Event(endMs, outcome_.ended ? "plugin ended" : "plugin killed");
    }
    if (record_.plot != nullptr) {
        record_.plot->Stop(outcome_.stopMs);
        record_.plot->End(endMs, outcome_.ended);
    }
    Report(endMs);
}

// A write to the block since the last look, in words ("its block was written 92 ms after its end
// (writeCount went from 201 to 202)"), or "".
std::string PluginRun::WrittenAfterEnd(std::uint64_t ms) {
    PluginInterfaceBlock now;
    region_->Look(&now);
    const std::string when =
        "its block was written " + std::to_string(ms - outcome_.endMs) + " ms after its end (";
    if (std::memcmp(&now, &last_, sizeof now) != 0) {
        const std::string what = when + WhatChanged(last_, now) + ")";
        if (!finished_) {
            record_.Change(ms, last_, now, true, false, outcome_.stopped);
        }
        last_ = now;
        return what;
    }
    const long tail = region_->TailFault();
    if (tail != tailAtEnd_) {
        tailAtEnd_ = tail;
        return when + "the byte at offset " + std::to_string(tail) + ", past the record)";
    }
    return "";
}

// After a plugin has ended by itself its block is still watched for a bound: whatever writes it
// now is something the plugin left behind, as a host's next run would find it. What it left
// running is looked for a moment after its end, and ended.
bool PluginRun::WatchAfterEnd(std::uint64_t ms) {
    const std::string written = WrittenAfterEnd(ms);
    if (writtenAfterEnd_.empty() && !written.empty()) {
        writtenAfterEnd_ = written;
        writtenAfterEndMs_ = ms;
    }
    if (ms - outcome_.endMs >= AFTER_END_WATCH_MS && !leftLookedFor_ && outcome_.ended &&
        !killed_) {
        FindLeftBehind();
    }
    if (ms - outcome_.endMs < AFTER_END_WRITES_MS) {
        return false;
    }
    return Finish();
}

// What the plugin left: the processes it started, wherever they are now; whatever else holds its
// block; a job whose limits are no longer the host's. All of it is ended.
void PluginRun::FindLeftBehind() {
    leftLookedFor_ = true;
    const std::vector<StartedProcess> left = program_.StillRunning();
    const std::string held = BlockHeldBy(*region_, left);
    if (!left.empty()) {
        leftFault_ = ProcessesText(left) + ", started by the plugin, still ran " +
                     std::to_string(AFTER_END_WATCH_MS) + " ms after it had ended";
    }
    if (!held.empty()) {
        leftFault_ += (leftFault_.empty() ? "" : ", and ") + held + " held its block " +
                      std::to_string(AFTER_END_WATCH_MS) +
                      " ms after the plugin's end, though no process of the plugin's was found to "
                      "have started it (a service, or a process started another way)";
    }
    if (program_.jobLimitsChanged()) {
        leftFault_ += (leftFault_.empty() ? "" : ", and ") +
                      std::string("the limits of the job the host ran it in were changed (its "
                                  "processes let leave the job, or live on after it)");
    }
    program_.EndAll();
}

// Once the plugin has ended by itself: what it left running, what wrote its block after its end.
void PluginRun::JudgeLeftBehind() {
    if (!leftLookedFor_) {
        FindLeftBehind();
    }
    if (leftFault_.empty() && writtenAfterEnd_.empty()) {
        rules_.Pass(RULE_LEFT_BEHIND);
        return;
    }
    std::string fault = leftFault_;
    if (!writtenAfterEnd_.empty()) {
        fault += (fault.empty() ? "" : ", and ") + writtenAfterEnd_;
    }
    rules_.Fail(RULE_LEFT_BEHIND,
                static_cast<std::int64_t>(leftFault_.empty() ? writtenAfterEndMs_
                                                             : outcome_.endMs + AFTER_END_WATCH_MS),
                fault + (leftFault_.empty() ? "" : ": ended by the bench"));
}

// Once the run has ended, while other runs of the suite go on: a write to the block, or a holder
// of it, that comes only now fails the rule all the same.
bool PluginRun::AfterItsEnd() {
    if (!finished_ || !leftLookedFor_ || rules_.failed(RULE_LEFT_BEHIND)) {
        return false;
    }
    const std::uint64_t ms = BenchNowMs() - startedAt_;
    std::string found = WrittenAfterEnd(ms);
    if (found.empty() && ms - heldLookMs_ >= FAMILY_LOOK_MS) {
        heldLookMs_ = ms;
        const std::string held = BlockHeldBy(*region_, {});
        if (!held.empty()) {
            found = held + " held its block " + std::to_string(ms - outcome_.endMs) +
                    " ms after the plugin's end: ended by the bench";
        }
    }
    if (found.empty()) {
        return false;
    }
    rules_.Fail(RULE_LEFT_BEHIND, static_cast<std::int64_t>(ms),
                found + ", after the scenario had ended");
    return true;
}

bool PluginRun::Finish() {
    PluginStarts().Leave(this);
    const std::uint64_t endMs = outcome_.endMs;
    rules_.Pass(RULE_BOUNDS);
    if (outcome_.ended && !killed_) {
        JudgeLeftBehind();
    }
    // Nothing it started outlives the run; then the last of its output comes through.
    program_.EndAll();
    outcome_.output = program_.output(OUTPUT_DRAIN_MS);
    outcome_.fastChanges = record_.rates.Fast();
    if (!plan_.moment.empty() && !momentSettled_) {
        rules_.NotReached(RULE_MOMENT, "the run ended before " + plan_.moment);
    }
    RunEnd end;
    end.ended = outcome_.ended && !killed_;
    end.endedBeforeStop = outcome_.ended && !outcome_.stopped;
    end.exitCode = outcome_.exitCode;
    end.exitBoundSeconds = ExitBoundMs() / 1000.0;
    end.killedWhy = outcome_.killedWhy;
    end.startedAs = outcome_.commandLine;
    EndTrace();
    if (tracer_ != nullptr && outcome_.traceEvents == 0 && !outcome_.untraced.empty()) {
        // Nothing was traced: the looks judge what only the trace would have.
        check_->LeaveToTrace(false);
    }
    check_->Finish(endMs, look_, host_, tailAtEnd_, end);
    if (!check_->published()) {
        rules_.NotReached(RULE_BOUNDS, "the plugin never published its initial state");
    }
    outcome_.last = look_;
    outcome_.errorsSeen = check_->errorRiseCount();
    outcome_.errorRises = check_->errorRises();
    if (plan_.judge) {
        plan_.judge(outcome_, pace_);
    }
    status_.reset();
    finished_ = true;
    return true;
}
