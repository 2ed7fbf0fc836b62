// conformance.cpp: the rules of the interface, checked on what the host saw of the block.
#include "conformance.h"

#include <cstdio>

#include "block_fields.h"

namespace {

std::string At(std::uint64_t ms) {
    return "at " + std::to_string(ms) + " ms: ";
}

bool IsKnownState(std::int32_t state) {
    switch (state) {
    case STATE_STARTING:
    case STATE_WRITING:
    case STATE_READING:
    case STATE_VERIFYING:
    case STATE_SLEEPING:
    case STATE_STOPPED:
    case STATE_CLOSED:
        return true;
    default:
        return false;
    }
}

// Relies on the codes from STATE_WRITING to STATE_SLEEPING being consecutive: a new state numbered
// between them would count as part of the cycle.
bool IsCycleState(std::int32_t state) {
    return state >= STATE_WRITING && state <= STATE_SLEEPING;
}

// What is wrong with a text field's bytes, or nothing.
std::string TextFault(const PluginInterfaceBlock& block, const BlockField& field) {
    // Read as unsigned, so bytes from 128 up compare as large numbers and not as negative ones,
    // and print properly in hex.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block) + field.offset;
    int end = 0;
    while (end < field.width && bytes[end] != 0) {
        const unsigned char byte = bytes[end];
        char what[48];
        // Both characters lie inside 32..127, so the range test below would let them through. In a
        // field holding "ab%", the result is "holds '%' at position 2".
        if (byte == '%' || byte == '\\') {
            std::snprintf(what, sizeof what, "holds '%c' at position %d", byte, end);
            return what;
        }
        if (byte < 32 || byte > 127) {
            std::snprintf(what, sizeof what, "holds byte 0x%02X at position %d", byte, end);
            return what;
        }
        ++end;
    }
    // The scan stopped at the field's width and not at a zero, so a reader that expects a
    // terminated string would run on into the next field.
    if (end == field.width) {
        return "has no zero byte";
    }
    // Finds the rest of a longer text under a shorter one. If "OK" and its zero are written over
    // "Reading", the 'd' remains and is reported as byte 0x64 at position 3.
    for (int i = end; i < field.width; ++i) {
        if (bytes[i] != 0) {
            char what[64];
            std::snprintf(what, sizeof what, "has byte 0x%02X at position %d after its zero byte",
                          bytes[i], i);
            return what;
        }
    }
    return "";
}

} // namespace

const char* ConformanceCheck::Name(Rule rule) {
    switch (rule) {
    case RULE_VERSION:
        return "interfaceVersion is 4";
    case RULE_TEXTS:
        return "text fields: zero-padded, no '%', no backslash, bytes 32..127";
    case RULE_STATES:
        return "state takes only the known codes";
    case RULE_FINAL_STATE:
        return "final state";
    case RULE_MONOTONIC:
        return "counters, cycleCount and errorCount never go back";
    case RULE_ERROR_COUNT:
        return "each rise of errorPending comes with errorCount one higher";
    case RULE_ERROR_WHILE_PENDING:
        return "no new error while errorPending is still set";
    case RULE_EXIT:
        return "plugin ends with exit code 0 after the stop";
    // Not a rule but the size of the results array; it is named so that the switch covers the
    // whole enum.
    case RULE_COUNT:
        break;
    }
    return "";
}

// Keeps the first fault only; later ones do not replace its time or text. Pass sets nothing but
// `checked`, so calling it after Fail, as Observe does, cannot undo a failure.
void ConformanceCheck::Fail(Rule rule, std::uint64_t ms, const std::string& what) {
    RuleResult& result = results_[rule];
    result.checked = true;
    if (!result.failed) {
        result.failed = true;
        result.firstFault = At(ms) + what;
    }
}

void ConformanceCheck::Observe(std::uint64_t ms, const PluginInterfaceBlock& block,
                               bool stopRequested) {
    // Nothing counts before the plugin's first write: the host zeroed the block.
    if (!seenAny_ && block.interfaceVersion == 0 && block.labelsChanged == 0) {
        return;
    }

    if (block.interfaceVersion != PLUGIN_INTERFACE_VERSION) {
        Fail(RULE_VERSION, ms, "interfaceVersion is " + std::to_string(block.interfaceVersion));
    } else {
        Pass(RULE_VERSION);
    }

    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (field.kind != FieldKind::Text) {
            continue;
        }
        const std::string fault = TextFault(block, field);
        // Built with the full width, so zero bytes and the padding after them are part of the
        // comparison, not just the visible text.
        const std::string bytes(reinterpret_cast<const char*>(&block) + field.offset,
                                static_cast<std::size_t>(field.width));
        // A clean look forgets the suspect, so the two faulty looks must follow each other. Faulty
        // bytes that differ from those stored only take their place and start the wait again.
        if (fault.empty()) {
            suspectText_[i].clear();
        } else if (suspectText_[i] == bytes) {
            Fail(RULE_TEXTS, ms,
                 std::string(field.name) + " " + FieldValue(block, field) + " " + fault);
        } else {
            suspectText_[i] = bytes;
        }
    }
    Pass(RULE_TEXTS);

    if (!IsKnownState(block.state)) {
        Fail(RULE_STATES, ms, "state " + std::to_string(block.state));
    } else {
        Pass(RULE_STATES);
    }
    // Remembered for Finish, because a GUI plugin's state may have moved on from closed by the
    // last look.
    if (block.state == STATE_CLOSED) {
        sawClosed_ = true;
    }

    // These rules compare with the look before, so the first look that counts is only stored.
    if (seenAny_) {
        const struct {
            const char* name;
            std::int64_t before, now;
        } counts[] = {
            {"writeCount", last_.writeCount, block.writeCount},
            {"readCount", last_.readCount, block.readCount},
            {"verifyCount", last_.verifyCount, block.verifyCount},
            {"cycleCount", last_.cycleCount, block.cycleCount},
            {"errorCount", last_.errorCount, block.errorCount},
        };
        for (const auto& c : counts) {
            // Equal counts are fine, as looks may come faster than the plugin works. A readCount
            // of 40 followed by 38 fails.
            if (c.now < c.before) {
                Fail(RULE_MONOTONIC, ms,
                     std::string(c.name) + " went back from " + std::to_string(c.before) + " to " +
                         std::to_string(c.now));
            }
        }
        Pass(RULE_MONOTONIC);

        const bool newError = block.errorCount != last_.errorCount;
        // holdingError_ is set when errorPending rises and cleared by ErrorTaken. While it is set,
        // a step of errorCount from 3 to 4 means that the plugin did not wait for the host. After
        // the stop request it need not wait, so nothing is reported.
        if (newError && holdingError_ && !stopRequested) {
            Fail(RULE_ERROR_WHILE_PENDING, ms,
                 "errorCount went from " + std::to_string(last_.errorCount) + " to " +
                     std::to_string(block.errorCount) +
                     " while the host had not taken the error before");
        }
        // ErrorTaken also zeroes errorPending in last_, so an error published between the host's
        // clearing and the next look is still seen as a new rise.
        if (block.errorPending && !last_.errorPending) {
            // If the last rise came with count 2, the next must come with 3. A rise with 2 fails
            // this rule alone; a rise with 4 fails the pending rule as well.
            if (block.errorCount != countAtLastRise_ + 1 && !stopRequested) {
                Fail(RULE_ERROR_COUNT, ms,
                     "errorPending rose with errorCount " + std::to_string(block.errorCount) +
                         " after " + std::to_string(countAtLastRise_));
                // Two errors at once: the second came while the first was still pending.
                if (block.errorCount > countAtLastRise_ + 1) {
                    Fail(RULE_ERROR_WHILE_PENDING, ms,
                         "errorCount rose from " + std::to_string(countAtLastRise_) + " to " +
                             std::to_string(block.errorCount) + " with one rise of errorPending");
                }
            }
            Pass(RULE_ERROR_COUNT);
            Pass(RULE_ERROR_WHILE_PENDING);
            // Moved on even after a mismatch, so one wrong count is not held against the rises
            // that follow.
            countAtLastRise_ = block.errorCount;
            holdingError_ = true;
        }
    }
    // Must come after all the comparisons above, which need the earlier look.
    last_ = block;
    seenAny_ = true;
}

void ConformanceCheck::Finish(std::uint64_t ms, const PluginInterfaceBlock& block, bool ended,
                              std::uint32_t exitCode, double exitTimeoutSeconds) {
    // Takes the last look with the stop as requested, so errors published on the way out are not
    // held against the plugin. Everything below relies on the flags this call updates.
    Observe(ms, block, true);
    // Still false only if even the last look was skipped as unwritten. The version rule then
    // carries the fault, since no other look has set it.
    if (!seenAny_) {
        results_[RULE_VERSION] = {true, true, "the plugin never wrote the block"};
    }
    RuleResult& final = results_[RULE_FINAL_STATE];
    final.checked = true;
    if (gui_) {
        // The window thread writes 9; the worker may still write a phase after it.
        if (!sawClosed_ || !(block.state == STATE_CLOSED || IsCycleState(block.state))) {
            final.failed = true;
            final.firstFault = "ended at state " + std::to_string(block.state) +
                               (sawClosed_ ? "" : ", and 9 was never seen");
        }
    } else if (block.state != STATE_STOPPED) {
        final.failed = true;
        final.firstFault = "ended at state " + std::to_string(block.state) + ", not 7";
    }
    RuleResult& exit = results_[RULE_EXIT];
    exit.checked = true;
    // A killed plugin's exit code says nothing about the plugin itself, so it is looked at only
    // when the plugin ended by its own doing.
    if (!ended) {
        exit.failed = true;
        char what[96];
        std::snprintf(what, sizeof what, "did not end within %.1f s of the stop request: killed",
                      exitTimeoutSeconds);
        exit.firstFault = what;
    } else if (exitCode != 0) {
        exit.failed = true;
        // Printed as signed, so 0xFFFFFFFF reads as -1.
        exit.firstFault = "exit code " + std::to_string(static_cast<std::int32_t>(exitCode));
    }
}

// A rule that was never checked does not count as failed, so this means something only after
// Finish.
bool ConformanceCheck::AllPassed() const {
    for (const RuleResult& result : results_) {
        if (result.failed) {
            return false;
        }
    }
    return true;
}
