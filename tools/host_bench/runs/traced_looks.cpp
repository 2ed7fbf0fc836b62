// traced_looks.cpp: a plugin run under the tracer: each of the plugin's events is a look of its
// own, taken while the plugin stood still, checked in the order it happened; the host takes its
// flags at the event itself where it takes them at once, and places its stops on the events where
// a scenario asks for that.
#include <algorithm>

#include "host/run_loop.h"
#include "host/run_status.h"
#include "host/start_gate.h"
#include "record/recording.h"
#include "rules/announced.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"
#include "test_cycle.h"

bool PluginRun::Traced() const {
    return tracer_ != nullptr && (tracer_->status() == Tracer::Status::Looking ||
                                  tracer_->status() == Tracer::Status::Tracing);
}

// The flags the host takes the moment they rise: the three it never holds, and the two the plugin
// waits on where the plan takes them at once now.
void PluginRun::TakeAtOnce() {
    const std::int32_t cycle = pace_.published() ? std::max(last_.cycleCount, 0) : 0;
    unsigned flags = BY_STATE | BY_USER1 | BY_USER2;
    if (!holdsErrors_ && PolicyAt(plan_.errors, cycle).mode == AckMode::Ack) {
        flags |= BY_ERROR;
    }
    if (!holdsLabels_ && PolicyAt(plan_.labels, cycle).mode == AckMode::Ack) {
        flags |= BY_LABELS;
    }
    tracer_->TakeAtOnce(flags);
}

// `ms` comes to the look's own time: no event drained is later than it.
void PluginRun::TracedLook(std::uint64_t* ms) {
    TakeAtOnce();
    // Once the tracer has left the process or seen it end it reports nothing more, so a drain
    // after that has the last of its events. Its state read after the drain could have come to
    // that meanwhile, with events still to be taken in (the stop written at the plugin's last
    // store, say): the host's own looks would then take the block without them.
    const Tracer::Status before = tracer_->status();
    PluginInterfaceBlock now;
    // The flags due to be taken are taken within the drain, the look's time the clock's then: an
    // event that came after them shows them taken.
    TakenFlags taken;
    unsigned takenBits = 0;
    const std::uint64_t lookMs = tracer_->Drain(
        &drained_, &now,
        [&](const PluginInterfaceBlock& look) {
            unsigned flags = 0;
            std::uint64_t at = CLOCK_NOT_READ;
            for (int f = 0; f < FLAG_COUNT; ++f) {
                taken.seen[f] = look.*ALL_FLAGS[f];
                if (TakeNow(ALL_FLAGS[f], taken.seen[f] == 1, &at)) {
                    flags |= 1u << f;
                }
            }
            return flags;
        },
        &takenBits);
    *ms = std::max(*ms, lookMs > startedAt_ ? lookMs - startedAt_ : 0);
    for (TraceEvent& event : drained_) {
        event.ms = event.ms > startedAt_ ? event.ms - startedAt_ : 0;
        AbsorbTrace(event);
    }
    drained_.clear();
    // Then the block as it was at the drain, with the flags as the events left them, and those the
    // host took then cleared in its view.
    look_ = now;
    for (int f = 0; f < FLAG_COUNT; ++f) {
        if (takenBits & (1u << f)) {
            taken.flags[taken.count++] = ALL_FLAGS[f];
        }
    }
    Absorb(*ms, false, taken.flags, taken.count);
    const Tracer::Status status = tracer_->status();
    if (status == Tracer::Status::Looking && pace_.published()) {
        // The plugin published in a view of the block that the tracer did not see it map.
        tracer_->Leave("it did not see the plugin map the block");
    } else if (before == Tracer::Status::Left || before == Tracer::Status::Ended) {
        // No event comes after this drain: the host goes on with looks of its own.
        traceDone_ = true;
        block_ = region_.get();
    }
}

void PluginRun::AbsorbTrace(const TraceEvent& event) {
    switch (event.kind) {
    case TraceKind::HostRunning:
        if (event.placed) {
            StopPlaced(event.ms);
        }
        tracedHost_.running = event.block.running;
        tracedHost_.stopRequested = tracedHost_.stopRequested || event.block.running == 0;
        break;
    case TraceKind::HostLoadLevel:
        tracedHost_.loadLevel = event.block.loadLevel;
        break;
    case TraceKind::HostClose:
        tracedHost_.closeRequested = true;
        break;
    default:
        break;
    }
    if (event.thread != 0) {
        // The plugin's own event: the block as it stood, and the flags the host took at it.
        look_ = event.block;
        FlagMember flags[FLAG_COUNT];
        int count = 0;
        for (int f = 0; f < FLAG_COUNT; ++f) {
            if (event.taken & (1u << f)) {
                flags[count++] = ALL_FLAGS[f];
            }
        }
        Absorb(event.ms, false, flags, count);
        if (event.kind == TraceKind::FlagStore && (event.flags & BY_LABELS)) {
            labelsWaitMs_ = 0;
        } else if (event.kind == TraceKind::Wait && (event.flags & BY_LABELS) &&
                   labelsWaitMs_ == 0) {
            labelsWaitMs_ = event.ms;
        }
        if (event.kind == TraceKind::Wait) {
            // The waits of each phase, for a stop placed part of the way into the next one.
            if (event.block.state != tracedState_) {
                if (tracedState_ >= 0 && tracedState_ < 10) {
                    phaseWaits_[tracedState_] = tracedStateWaits_;
                }
                tracedState_ = event.block.state;
                tracedStateWaits_ = 0;
            }
            ++tracedStateWaits_;
        }
    }
    traceCheck_->Event(event);
}

void PluginRun::PlaceStop(std::uint64_t ms, const StopPlacement& placement) {
    if (outcome_.stopped || placing_) {
        return;
    }
    if (!Traced()) {
        MomentNotReached(ms, "the stop is placed on the plugin's own events, which only the trace "
                             "sees, and the plugin runs untraced" +
                                 (outcome_.untraced.empty() ? "" : " (" + outcome_.untraced + ")"));
        return;
    }
    placing_ = true;
    tracer_->PlaceStop(placement);
    record_.Event(ms, "stop placed on the plugin's events");
}

// The plan's stop placed before the plugin runs: looked at only, it cannot be, and the run goes on
// to its first cycle's end instead.
void PluginRun::PlaceAtStart() {
    if (TraceLive()) {
        placing_ = true;
        tracer_->PlaceStop(*plan_.placeAtStart);
        return;
    }
    momentSettled_ = true;
    rules_.NotReached(RULE_MOMENT,
                      "the stop is placed on the plugin's own events, which only the "
                      "trace sees, and the plugin runs untraced" +
                          (outcome_.untraced.empty() ? "" : " (" + outcome_.untraced + ")"));
    plan_.stopAfterCycles = 1;
}

// The tracer wrote the stop at the plugin's event where it was placed.
void PluginRun::StopPlaced(std::uint64_t ms) {
    if (!placing_ || outcome_.stopped) {
        return;
    }
    placing_ = false;
    outcome_.stopped = true;
    outcome_.stopMs = ms;
    endBound_.Begin(LoopWakes(), CpuNow());
    cycleAtStop_ = look_.cycleCount;
    host_.running = 0;
    host_.stopRequested = true;
    momentSettled_ = true;
    rules_.Pass(RULE_MOMENT);
    if (record_.trace != nullptr) {
        record_.trace->Event(ms, "stop requested");
    }
    record_.Say("host_bench: stop written at the plugin's event (running = 0)");
}

// The last of the events, and how the trace ended, for the rules the trace judges.
void PluginRun::EndTrace() {
    if (tracer_ == nullptr) {
        return;
    }
    PluginInterfaceBlock now;
    tracer_->Drain(&drained_, &now);
    for (TraceEvent& event : drained_) {
        event.ms = event.ms > startedAt_ ? event.ms - startedAt_ : 0;
        traceCheck_->Event(event);
    }
    drained_.clear();
    const Tracer::Status status = tracer_->status();
    const bool whole = status == Tracer::Status::Ended || status == Tracer::Status::Tracing;
    if (status == Tracer::Status::Left && outcome_.untraced.empty()) {
        outcome_.untraced = "the trace ended " + tracer_->why();
    } else if (status == Tracer::Status::Looking && outcome_.untraced.empty()) {
        outcome_.untraced = "the trace never saw the plugin map the block";
    }
    traceCheck_->Finish(whole, outcome_.untraced);
    outcome_.traceEvents = tracer_->eventCount();
    outcome_.traceContexts = traceCheck_->contexts();
}

// The run begins again, on a new block and a new process, the rules as they were before it began:
// what the first one saw is dropped with it. Traced once more where `traced` (a thread that Wine
// held is a matter of chance, seldom met twice), else looked at only.
void PluginRun::RunAgain(const std::string& why, bool traced) {
    program_.Kill();
    PluginStarts().Leave(this);
    status_.reset();
    rules_ = rulesAtStart_;
    if (record_.plot != nullptr) {
        *record_.plot = PlotRecorder();
    }
    if (record_.trace != nullptr) {
        const std::uint64_t ms = BenchNowMs() - startedAt_;
        record_.trace->Event(ms, traced ? "run again, traced" : "run again, looked at only");
        record_.trace->ContinueAt(ms);
    }
    record_.Say("host_bench: note: " + why +
                (traced ? ": run again, traced" : ": run again, looked at only"));
    PluginPlan plan = plan_.remake ? plan_.remake() : plan_;
    plan.trace = traced;
    if (!traced) {
        plan.remake = nullptr;
    }
    // A block of its own: this run's is still there.
    plan.blockName.clear();
    again_ = std::make_unique<PluginRun>(std::move(plan), rules_, record_.plot, record_.trace,
                                         record_.view);
    if (traced) {
        again_->heldBefore_ = true;
    } else {
        again_->untracedWhy_ = "not traced: " + why;
    }
    std::string error;
    if (!again_->Start(&error)) {
        rules_.NotReached(RULE_BOUNDS, "run again untraced, as " + why +
                                           ", it could not be "
                                           "started: " +
                                           error);
        again_.reset();
        finished_ = true;
    }
}
