// plugin_end.cpp: the end of a plugin's run: the block as the plugin left it, what wrote it after
// its end, what it left running, and the rules judged once it has ended.
#include <cstring>

#include "host/bench_clock.h"
#include "host/run_loop.h"
#include "host/start_gate.h"
#include "record/recording.h"
#include "runs/left_behind.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"

// The plugin's end, as the host sees it: the block as it left it, on the trace and the timeline.
void PluginRun::MarkEnd() {
    endMarked_ = true;
    PluginStarts().Leave(this);
    QuickLooksDone();
    const std::uint64_t endMs = BenchNowMs() - startedAt_;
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

// After a plugin has ended by itself its block is still watched for a bound: whatever writes it
// now is something the plugin left behind, as a host's next run would find it.
bool PluginRun::WatchAfterEnd(std::uint64_t ms) {
    PluginInterfaceBlock now;
    region_->Look(&now);
    if (std::memcmp(&now, &last_, sizeof now) != 0) {
        if (writtenAfterEnd_.empty()) {
            writtenAfterEnd_ = "its block was written " + std::to_string(ms - outcome_.endMs) +
                               " ms after its end (" + WhatChanged(last_, now) + ")";
        }
        record_.Change(ms, last_, now, true, false, outcome_.stopped);
        last_ = now;
    } else if (writtenAfterEnd_.empty() && region_->TailFault() != tailAtEnd_) {
        writtenAfterEnd_ = "its block was written " + std::to_string(ms - outcome_.endMs) +
                           " ms after its end (the byte at offset " +
                           std::to_string(region_->TailFault()) + ", past the record)";
    }
    if (ms - outcome_.endMs < AFTER_END_WATCH_MS) {
        return false;
    }
    return Finish();
}

// Once the plugin has ended by itself: what it left running, what wrote its block after its end.
void PluginRun::JudgeLeftBehind() {
    const std::string left = ProcessesLeft(program_);
    if (left.empty() && writtenAfterEnd_.empty()) {
        rules_.Pass(RULE_LEFT_BEHIND);
        return;
    }
    std::string fault;
    if (!left.empty()) {
        fault = left + ", started by the plugin, still ran " + std::to_string(AFTER_END_WATCH_MS) +
                " ms after it had ended";
    }
    if (!writtenAfterEnd_.empty()) {
        fault += (fault.empty() ? "" : ", and ") + writtenAfterEnd_;
    }
    rules_.Fail(RULE_LEFT_BEHIND, static_cast<std::int64_t>(outcome_.endMs + AFTER_END_WATCH_MS),
                fault + (left.empty() ? "" : ": ended by the bench"));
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
