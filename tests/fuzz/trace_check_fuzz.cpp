// trace_check_fuzz.cpp: the rules that a trace judges, fed any trace a tracer could report of a
// hostile plugin (trace_fuzz_input.h): stores, looks, waits with any time-out, threads, the host's
// writes and stops placed anywhere, and the trace's end, whole or cut. None of it may crash, read
// outside the block or hang, and what the check says keeps to what it promises:
//   - a rule's result is one thing: failed, advice or not reached, never two of them; not reached
//     only for a rule that nothing judged;
//   - a fault, once found, stays the first one: its words and its time never change;
//   - the trace's rules fail only where they judge: the order of data and flag and what follows
//     the stop at a wait of the plugin's (the latter only after a stop), the host's fields at the
//     plugin's store into running, the pause at an event that finds the block in a write phase;
//     and at the event's own time;
//   - each fault has the events before it, one context per failed rule and none for advice, at
//     most 12 lines, the last the event that failed it; the end of the trace adds none;
//   - the words shown are safe to show and bounded, whatever the trace: each event's line plain
//     ASCII, each fault what EscapedLine leaves as it is; and a fault names only threads of the
//     plugin's that the trace showed, never the host's events as a thread 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/conformance.h"
#include "rules/pause_check.h"
#include "rules/rule_book.h"
#include "rules/shown_text.h"
#include "rules/trace_check.h"
#include "test_cycle.h"
#include "trace_fuzz_input.h"

namespace {

// At most this many records, so that one input cannot run for long.
constexpr int RECORDS = 1 << 15;
// The longest line of an event: five flags risen at one store, each with its field's text of up
// to 99 bytes, every one escaped in four, comes to some 2,300 bytes.
constexpr std::size_t LONGEST_LINE = 4096;
// A fault quotes two values of a field at most, and up to four waits.
constexpr std::size_t LONGEST_FAULT = 2048;
constexpr std::size_t CONTEXT_EVENTS = 12;

const char* const RULES[] = {RULE_DATA_BEFORE_FLAG, RULE_PAUSE, RULE_AFTER_STOP, RULE_HOST_FIELDS};
constexpr int RULE_COUNT = sizeof RULES / sizeof RULES[0];

// A property that does not hold: said, and the run stops there, the input kept.
void Finding(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "trace_check_fuzz: it does not hold that %s\n", what);
        __builtin_trap();
    }
}

const RuleResult* Result(const RuleBook& rules, const char* rule) {
    for (const RuleResult& result : rules.results()) {
        if (result.name == rule) {
            return &result;
        }
    }
    return nullptr;
}

bool PlainAscii(const std::string& text) {
    for (const char c : text) {
        if (c < 32 || c > 126) {
            return false;
        }
    }
    return true;
}

// What the book held of each rule after the event before.
struct Seen {
    bool failed = false;
    bool advisory = false;
    std::string fault;
    std::int64_t faultMs = -1;
};

// The plugin's threads that the trace has shown, by number (the host's events are thread 0's).
struct Threads {
    std::vector<bool> seen;
    void Add(std::uint32_t thread) {
        if (thread >= seen.size()) {
            seen.resize(thread + 1);
        }
        seen[thread] = true;
    }
    bool Has(unsigned long thread) const {
        return thread != 0 && thread < seen.size() && seen[thread];
    }
};

// A result's words: bounded and safe to show; and a fault's own words (outside the texts it quotes
// from the block) name only threads of the plugin's. A rule not reached quotes why the trace ended,
// which is the bench's to say.
void CheckWords(const RuleResult& result, const Threads& threads) {
    Finding(result.fault.size() <= LONGEST_FAULT, "a fault's words are bounded");
    Finding(EscapedLine(result.fault) == result.fault, "a fault's words are safe to show");
    if (result.notReached) {
        return;
    }
    const std::string& words = result.fault;
    bool quoted = false;
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (words[at] == '"') {
            quoted = !quoted;
        } else if (!quoted && words.compare(at, 7, "thread ") == 0 && at + 7 < words.size() &&
                   words[at + 7] >= '0' && words[at + 7] <= '9') {
            Finding(threads.Has(std::strtoul(words.c_str() + at + 7, nullptr, 10)),
                    "a fault names only threads of the plugin's that the trace showed");
        }
    }
}

void CheckContext(const RuleBook& rules, const TraceCheck::Context& context) {
    const RuleResult* result = Result(rules, context.rule.c_str());
    Finding(result != nullptr && result->failed, "a context is that of a failed rule");
    Finding(!context.lines.empty() && context.lines.size() <= CONTEXT_EVENTS,
            "a context has 1 to 12 events");
    for (const std::string& line : context.lines) {
        Finding(line.size() <= LONGEST_LINE && PlainAscii(line),
                "a context's line is bounded plain ASCII");
    }
}

// The properties of each result that hold whenever it is looked at; the words of those that
// `seen` does not hold yet (a fault seen before is checked to be the same).
void CheckResults(const RuleBook& rules, const TraceCheck& check, const Seen* seen,
                  const Threads& threads) {
    std::size_t failed = 0;
    for (int r = 0; r < RULE_COUNT; ++r) {
        const RuleResult* result = Result(rules, RULES[r]);
        Finding(result != nullptr, "each of the trace's rules is in the book");
        Finding(int{result->failed} + int{result->advisory} + int{result->notReached} <= 1,
                "a rule is at most one of failed, advised, not reached");
        Finding(!result->notReached || !result->checked, "a rule not reached was never judged");
        if (seen[r].failed) {
            Finding(result->failed && result->faultMs == seen[r].faultMs &&
                        result->fault == seen[r].fault,
                    "a rule's first fault stays as it was found");
        } else if (result->failed || result->advisory || result->notReached) {
            CheckWords(*result, threads);
        }
        failed += result->failed ? 1 : 0;
    }
    const std::vector<TraceCheck::Context>& contexts = check.contexts();
    Finding(contexts.size() == failed, "there is one context for each failed rule");
    for (std::size_t c = 0; c < contexts.size(); ++c) {
        for (std::size_t other = 0; other < c; ++other) {
            Finding(contexts[other].rule != contexts[c].rule, "a rule has one context");
        }
    }
}

// Whether this rule may fail at this event: where it judges.
bool JudgedAt(const std::string& rule, const TraceEvent& event, bool stopSeen) {
    const bool wait = event.thread != 0 && event.kind == TraceKind::Wait;
    if (rule == RULE_DATA_BEFORE_FLAG) {
        return wait;
    }
    if (rule == RULE_AFTER_STOP) {
        return wait && stopSeen;
    }
    if (rule == RULE_HOST_FIELDS) {
        return event.thread != 0 && event.kind == TraceKind::RunningStore;
    }
    return event.block.state == STATE_WRITING;
}

// Where and when each rule newly failed or advised at this event, and its context.
void CheckEvent(const RuleBook& rules, const TraceCheck& check, const TraceEvent& event,
                bool stopSeen, const Threads& threads, Seen* seen) {
    std::size_t contextsBefore = 0;
    for (int r = 0; r < RULE_COUNT; ++r) {
        contextsBefore += seen[r].failed ? 1 : 0;
    }
    const std::string line = TraceEventText(event);
    Finding(line.size() <= LONGEST_LINE && PlainAscii(line),
            "an event's line is bounded plain ASCII");
    CheckResults(rules, check, seen, threads);
    const std::vector<TraceCheck::Context>& contexts = check.contexts();
    for (std::size_t c = contextsBefore; c < contexts.size(); ++c) {
        CheckContext(rules, contexts[c]);
    }
    for (int r = 0; r < RULE_COUNT; ++r) {
        const RuleResult* result = Result(rules, RULES[r]);
        Finding(!result->notReached, "a rule is found not reached only at the trace's end");
        const bool failedNow = result->failed && !seen[r].failed;
        const bool advisedNow = result->advisory && !seen[r].advisory;
        if (!failedNow && !advisedNow) {
            continue;
        }
        Finding(JudgedAt(RULES[r], event, stopSeen), "a rule fails only where it judges");
        Finding(result->faultMs == static_cast<std::int64_t>(event.ms),
                "a fault is at the time of the event that shows it");
        if (failedNow) {
            // Several rules can fail at one event: each has its context among the new ones.
            bool found = false;
            for (std::size_t c = contextsBefore; c < contexts.size(); ++c) {
                found = found || (contexts[c].rule == RULES[r] && contexts[c].lines.back() == line);
            }
            Finding(found, "a fault's context ends with the event that shows it");
        }
        seen[r] = {result->failed, result->advisory, result->fault, result->faultMs};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TraceInput input(data, size);
    RuleBook rules;
    if (input.advise()) {
        rules.AdviseOnly({RULE_PAUSE});
    }
    TraceCheck check(rules, input.gui(), input.loadLevel());
    Seen seen[RULE_COUNT];
    Threads threads;
    bool stopSeen = false;
    TraceEvent event;
    for (int record = 0; record < RECORDS; ++record) {
        const TraceInput::Step step = input.Next(&event);
        if (step == TraceInput::Step::End) {
            break;
        }
        if (step == TraceInput::Step::Edit) {
            continue;
        }
        if (event.kind == TraceKind::HostLoadLevel && input.advise()) {
            rules.AdviseFrom(static_cast<std::int64_t>(event.ms));
        }
        stopSeen = stopSeen || (event.kind == TraceKind::HostRunning && event.block.running == 0) ||
                   (event.kind == TraceKind::RunningStore && event.thread != 0);
        if (event.kind < TraceKind::HostRunning && event.thread != 0) {
            threads.Add(event.thread);
        }
        check.Event(event);
        CheckEvent(rules, check, event, stopSeen, threads, seen);
    }
    const std::size_t contexts = check.contexts().size();
    check.Finish(input.whole(), input.why());
    Finding(check.contexts().size() == contexts, "the trace's end adds no context");
    CheckResults(rules, check, seen, threads);
    return 0;
}
