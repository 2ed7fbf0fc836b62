// conformance.cpp: the rules of the interface, checked on what the host saw of the block.
#include "rules/conformance.h"

#include <cstdio>
#include <cstring>

#include "rules/announced.h"
#include "rules/block_fields.h"
#include "rules/exit_status.h"
#include "rules/flag_order.h"
#include "rules/poison.h"

// Compares each look at the plugin's block with the look before it and enters what breaks a rule
// in the RuleBook. Observe takes one look through the checks in a fixed order and makes it the new
// last_ at the end; baseline_ moves field by field as changes are announced. A clear by the host
// is told between two looks and counts for the next Observe alone. Finish observes once more and
// then judges what needs the whole run: flag order, pauses, final state and exit. In Watch mode
// another host clears the flags, so several rules are dropped or judged more mildly.
const char RULE_VERSION[] = "interfaceVersion is 4";
const char RULE_TEXTS[] =
    "texts well formed when announced: zero bytes to the field's end, no '%', no backslash, "
    "bytes 32..127";
const char RULE_STATES[] = "state takes only the known codes";
const char RULE_RESERVED[] = "reserved is 0 from the initial state on";
const char RULE_MARKS[] = "user1Active and user2Active are 1 or 0 when labelsChanged rises";
const char RULE_MONOTONIC[] = "counters, cycleCount and errorCount never go back";
const char RULE_ERROR_COUNT[] =
    "each rise of errorPending comes with errorCount one higher and errorRaised 1";
const char RULE_ERROR_WHILE_PENDING[] = "no new error while errorPending is still set";
const char RULE_CAPTIONS_WHILE_SET[] = "captions change only while labelsChanged is clear";
const char RULE_ANNOUNCED[] = "every change of an announced field is followed by its flag";
const char RULE_DATA_BEFORE_FLAG[] = "data is written before the flag that announces it, not after";
const char RULE_HOST_FLAGS[] = "errorPending and labelsChanged fall only when the host clears them";
const char RULE_HOST_FIELDS[] = "running and loadLevel change only when the host changes them";
const char RULE_UNTOUCHED[] = "gaps and bytes past the record keep the host's pattern";
const char RULE_FINAL_STATE[] = "final state";
const char RULE_EXIT[] = "plugin ends with exit code 0 after the stop, and only then";
// At loadLevel 75 a pause is 25 x 20 = 500 ms, at 0 it is 2000 ms, and at 100 there is none.
const char RULE_PAUSE[] =
    "each pause lasts (100 - loadLevel) x 20 ms, the level read as the pause begins";

namespace {

// flagOrder_ is indexed by a field's place in ANNOUNCED, so a table grown past its limit has to
// stop the build here.
static_assert(ANNOUNCED_COUNT <= FlagOrder::MAX_FIELDS);
// The bound itself still passes: a change first seen at 1000 ms is no fault at 1500 ms and is one
// at 1501 ms. It counts from the look that showed the change, not from the write.
constexpr std::int64_t ANNOUNCE_BOUND_MS = 500;

// A new state code has to be entered here too, or each look that shows it fails RULE_STATES.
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

// Relies on the phase codes lying in one run from writing to sleeping: a code placed between them
// would count as a phase of the cycle and be accepted after 9 in Finish.
bool IsCycleState(std::int32_t state) {
    return state >= STATE_WRITING && state <= STATE_SLEEPING;
}

// What is wrong with a text field's bytes, or nothing.
std::string TextFault(const PluginInterfaceBlock& block, const BlockField& field) {
    // Read as unsigned, so that a byte of 0x80 or more compares as above 127 and not as a negative
    // number.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block) + field.offset;
    char what[80];
    int end = 0;
    // Bounded by the width as well as by the zero byte, since a text without a terminator would
    // otherwise be read on into the next field.
    while (end < field.width && bytes[end] != 0) {
        const unsigned char byte = bytes[end];
        // Both characters lie within 32..127, so the range test below would let them through.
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
    // Without this return a full field would pass, because the loop below has nothing left to look
    // at.
    if (end == field.width) {
        return "has no zero byte";
    }
    // Finds what a longer text left behind: "AB" and its zero byte written over "LONG" leave the
    // G, reported as byte 0x47 at position 3.
    for (int i = end; i < field.width; ++i) {
        if (bytes[i] != 0) {
            std::snprintf(what, sizeof what, "has byte 0x%02X at position %d after its zero byte",
                          bytes[i], i);
            return what;
        }
    }
    return "";
}

// Copies the raw bytes whatever the field's type, so that one field of a block can be brought up
// to date while the others keep their older values.
void CopyField(PluginInterfaceBlock* to, const PluginInterfaceBlock& from,
               const BlockField& field) {
    std::memcpy(reinterpret_cast<char*>(to) + field.offset,
                reinterpret_cast<const char*>(&from) + field.offset,
                static_cast<std::size_t>(field.width));
}

std::string Named(const PluginInterfaceBlock& block, const BlockField& field) {
    return std::string(field.name) + " " + FieldValue(block, field);
}

} // namespace

namespace {

// Where the fields each flag announces lie, worked out once: the copy runs the moment the host
// has taken a flag.
struct AnnouncedSpanTable {
    // The row is the flag's index, which is also its bit number in ANNOUNCED[].flags; in row f the
    // first count[f] entries are filled. Each row has room for all announced fields, so filling it
    // needs no bounds check.
    FieldSpan spans[5][ANNOUNCED_COUNT];
    std::size_t count[5];
};

// The counts start at zero through the empty braces, and each serves as the next free slot while
// its row fills. A field announced by two flags is entered in both rows.
AnnouncedSpanTable MakeSpans() {
    AnnouncedSpanTable made{};
    for (int f = 0; f < 5; ++f) {
        for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
            if (ANNOUNCED[i].flags & (1u << f)) {
                const BlockField& field = FieldNamed(ANNOUNCED[i].field);
                made.spans[f][made.count[f]++] = {field.offset,
                                                  static_cast<std::size_t>(field.width)};
            }
        }
    }
    return made;
}

// Filled before main starts and constant from then on, so a copy at a flag needs no search for
// fields by name.
const AnnouncedSpanTable SPANS = MakeSpans();

} // namespace

// The result points into the constant table: it stays valid for the whole run and the caller must
// not free it.
const FieldSpan* AnnouncedSpans(FlagMember flag, std::size_t* count) {
    const int f = FlagIndex(flag);
    *count = SPANS.count[f];
    return SPANS.spans[f];
}

// Writes the spans of this one flag and leaves all other bytes of `to` as they were, the flag
// itself included unless it is listed as a field. The two blocks must not overlap, as memcpy
// requires.
void CopyAnnounced(FlagMember flag, const PluginInterfaceBlock* from, PluginInterfaceBlock* to) {
    const int f = FlagIndex(flag);
    const char* source = reinterpret_cast<const char*>(from);
    char* target = reinterpret_cast<char*>(to);
    for (std::size_t i = 0; i < SPANS.count[f]; ++i) {
        std::memcpy(target + SPANS.spans[f][i].offset, source + SPANS.spans[f][i].offset,
                    SPANS.spans[f][i].width);
    }
}

// last_ and baseline_ both start from the block as the host filled it, so the plugin's first
// writes show as changes. initial_ stays as it is, for the search for writes over the pattern.
ConformanceCheck::ConformanceCheck(RuleBook& rules, bool gui, CheckMode mode,
                                   const PluginInterfaceBlock& initial)
    : rules_(rules), gui_(gui), mode_(mode), initial_(initial), last_(initial), baseline_(initial) {
    for (const char* rule : {RULE_VERSION, RULE_TEXTS, RULE_MARKS, RULE_STATES, RULE_RESERVED,
                             RULE_MONOTONIC, RULE_ERROR_COUNT, RULE_ERROR_WHILE_PENDING,
                             RULE_CAPTIONS_WHILE_SET, RULE_DATA_BEFORE_FLAG}) {
        rules_.Name(rule);
    }
    // Another host may clear a flag before the bench has seen it rise: whether a change was
    // announced can then not be told.
    if (mode_ == CheckMode::Run) {
        rules_.Name(RULE_ANNOUNCED);
        rules_.Name(RULE_HOST_FLAGS);
        rules_.Name(RULE_HOST_FIELDS);
    }
    rules_.Name(RULE_UNTOUCHED);
    // Finish returns before these three are judged in Watch mode, so they are not named there.
    if (mode_ == CheckMode::Run) {
        rules_.Name(RULE_PAUSE);
        rules_.Name(RULE_FINAL_STATE);
        rules_.Name(RULE_EXIT);
    }
    // -1 stands for no change waiting for its flag; 0 would not do, as it is a valid time.
    for (std::int64_t& since : pendingSince_) {
        since = -1;
    }
}

// True while the flag was 1 at the last look and the host has not said since that it cleared it.
// While it holds, the plugin has to leave the data behind the flag alone.
bool ConformanceCheck::KnownSet(FlagMember flag) const {
    return last_.*flag == 1 && !cleared_[FlagIndex(flag)];
}

// A flag can be 1 at two looks running and still have risen between them: 1, cleared by the host,
// 1 again. cleared_ is what makes that second rise visible. A flag that still held the host's
// pattern also counts as not raised.
bool ConformanceCheck::Rose(FlagMember flag, const PluginInterfaceBlock& look) const {
    return look.*flag == 1 && (last_.*flag != 1 || cleared_[FlagIndex(flag)]);
}

// Must be told before the next Observe, which would otherwise take the fall for the plugin's doing
// or miss a new rise. Unlike ClearedSince it leaves the baseline alone.
void ConformanceCheck::Cleared(FlagMember flag) {
    cleared_[FlagIndex(flag)] = true;
}

// For a clear that comes with a copy of the block: what the flag announced is taken from `after`
// as delivered, and any wait for the flag ends.
void ConformanceCheck::ClearedSince(FlagMember flag, const PluginInterfaceBlock& after) {
    const int index = FlagIndex(flag);
    cleared_[index] = true;
    for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
        if (ANNOUNCED[i].flags & (1u << index)) {
            const BlockField& field = Announced(i);
            // What it announced may have changed between the last look and the clear.
            credited_[i] = credited_[i] || FieldChanged(last_, after, field);
            // last_ keeps the older value, so the next look still sees the change; credited_ then
            // tells the order check that it came with its flag.
            CopyField(&baseline_, after, field);
            pendingSince_[i] = -1;
        }
    }
}

void ConformanceCheck::CheckHostSide(std::uint64_t ms, const PluginInterfaceBlock& look,
                                     const HostView& host) {
    // With a window, running may fall to 0 without a write by the host once the close has been
    // requested, so that one difference is let through.
    const bool closedRunning = gui_ && host.closeRequested && look.running == 0;
    if (mode_ == CheckMode::Watch) {
        // Another host's fields are its own business.
    } else if (look.running != host.running && !closedRunning) {
        // One chain, so a look reports one of the two fields at most: with both wrong, running is
        // named and loadLevel is not.
        rules_.Fail(RULE_HOST_FIELDS, ms,
                    "running is " + Int32Shown(look.running) + ", the host wrote " +
                        std::to_string(host.running));
    } else if (look.loadLevel != host.loadLevel) {
        rules_.Fail(RULE_HOST_FIELDS, ms,
                    "loadLevel is " + Int32Shown(look.loadLevel) + ", the host wrote " +
                        std::to_string(host.loadLevel));
    } else {
        rules_.Pass(RULE_HOST_FIELDS);
    }
    // Uses tail_ and overrun_ as this look left them, so Observe has to set both before it calls
    // this check. An empty answer means that the pattern is whole.
    const std::string written = PatternWritten(initial_, look, tail_, overrun_);
    if (!written.empty()) {
        rules_.Fail(RULE_UNTOUCHED, ms, written);
    }
    rules_.Pass(RULE_UNTOUCHED);
}

// Settles whether the plugin has published, and keeps the error counts that later rises are
// measured by. It compares with last_, so it must run before Observe replaces that.
void ConformanceCheck::CheckFlags(std::uint64_t ms, const PluginInterfaceBlock& look,
                                  const HostView& host) {
    for (FlagMember flag :
         {&PluginInterfaceBlock::errorPending, &PluginInterfaceBlock::labelsChanged}) {
        // A fall that the host told of passes, because KnownSet is false from the clear on. A flag
        // that rose and fell between two looks is not seen here.
        if (mode_ == CheckMode::Run && look.*flag == 0 && KnownSet(flag)) {
            rules_.Fail(RULE_HOST_FLAGS, ms,
                        std::string(BLOCK_FLAGS[FlagIndex(flag)].name) +
                            " went from 1 to 0, and the host had not cleared it");
        }
    }
    if (mode_ == CheckMode::Run) {
        rules_.Pass(RULE_HOST_FLAGS);
    }

    // Watched from the middle of a run, the plugin has published already when its version shows.
    if (Rose(&PluginInterfaceBlock::labelsChanged, look) ||
        (mode_ == CheckMode::Watch && look.interfaceVersion == PLUGIN_INTERFACE_VERSION)) {
        // Errors are counted from the number found at publishing: a watch that begins at
        // errorCount 12 measures the next reports from 12, not from 0.
        if (!published_) {
            countAtLastRise_ = look.errorCount;
            watchedCount_ = look.errorCount;
        }
        published_ = true;
    }
    if (Rose(&PluginInterfaceBlock::labelsChanged, look)) {
        ++labelsRiseCount_;
    }
    // Watched, the count may rise by more than one between two looks: several errors on one rise,
    // or a host quicker than the bench's looks that took those between. Both are read so.
    if (mode_ == CheckMode::Watch && published_ && look.errorCount > watchedCount_) {
        // From 3 to 4 is one error and needs no word; from 3 to 6 gives the advice with 3 errors.
        // It is advice and not a failure, since both readings it names fit what was seen.
        if (look.errorCount > watchedCount_ + 1) {
            const bool rose = Rose(&PluginInterfaceBlock::errorPending, look);
            rules_.Advise(
                RULE_ERROR_WHILE_PENDING, static_cast<std::int64_t>(ms),
                "errorCount went from " + std::to_string(watchedCount_) + " to " +
                    Int32Shown(look.errorCount) + " between two looks, with " +
                    (rose ? "one rise" : "no rise") + " of errorPending seen: either the plugin " +
                    "reported " +
                    std::to_string(static_cast<std::int64_t>(look.errorCount) - watchedCount_) +
                    " errors on one rise, or the host took those between before the bench "
                    "looked; a run of the bench's own tells which");
        }
        // Follows the count at each look, with or without a rise, while countAtLastRise_ moves at
        // rises; so one jump is advised on once.
        watchedCount_ = look.errorCount;
    }
    if (!Rose(&PluginInterfaceBlock::errorPending, look)) {
        return;
    }
    ++errorRiseCount_;
    if (keepRises_) {
        // The text is copied now because the next error may overwrite it in the block.
        errorRises_.push_back({ms, look.errorCount, FieldText(look, FieldNamed("errorText"))});
    }
    // After the stop a plugin publishes its last error without waiting for the slot.
    if (mode_ == CheckMode::Watch) {
        // Another host may take an error before the bench has seen it: the count only rises.
        ++watchedReports_;
        if (look.errorCount <= countAtLastRise_) {
            rules_.Fail(RULE_ERROR_COUNT, ms,
                        "errorPending rose with errorCount " + Int32Shown(look.errorCount) +
                            " after " + std::to_string(countAtLastRise_));
        } else if (look.errorRaised != 1) {
            rules_.Fail(RULE_ERROR_COUNT, ms,
                        "errorPending rose with errorRaised " + Int32Shown(look.errorRaised));
        }
        rules_.Pass(RULE_ERROR_COUNT);
    } else if (!host.stopRequested && !host.closeRequested) {
        // After 4 the next rise must show 5. A 6 fails this rule and the one about an error while
        // pending, as one report was lost under the flag; a 4 or a 3 fails this rule alone.
        if (look.errorCount != countAtLastRise_ + 1) {
            rules_.Fail(RULE_ERROR_COUNT, ms,
                        "errorPending rose with errorCount " + Int32Shown(look.errorCount) +
                            " after " + std::to_string(countAtLastRise_));
            if (look.errorCount > countAtLastRise_ + 1) {
                rules_.Fail(RULE_ERROR_WHILE_PENDING, ms,
                            "errorCount rose from " + std::to_string(countAtLastRise_) + " to " +
                                std::to_string(look.errorCount) + " with one rise of errorPending");
            }
        } else if (look.errorRaised != 1) {
            rules_.Fail(RULE_ERROR_COUNT, ms,
                        "errorPending rose with errorRaised " + Int32Shown(look.errorRaised));
        }
        rules_.Pass(RULE_ERROR_COUNT);
        rules_.Pass(RULE_ERROR_WHILE_PENDING);
    }
    // Taken over after a wrong count too, and after the stop, so a fault is charged once: with 4,
    // 6, 7 the rise at 6 fails and the one at 7 does not.
    countAtLastRise_ = look.errorCount;
}

// Works with two comparisons: last_ tells what changed since the look before, baseline_ what
// differs from the values last announced. Changes are judged first, then rises take over their
// fields, and the overdue waits come last, so that a flag seen at this look still counts in time.
void ConformanceCheck::CheckAnnouncements(std::uint64_t ms, const PluginInterfaceBlock& look,
                                          const HostView& host) {
    const bool errorsRelaxed = host.stopRequested || host.closeRequested;
    // One error writes several fields, which may all change at the same look; this lets a watch
    // count them as one case.
    bool errorChangedHere = false;
    unsigned rose = 0;
    // Bit f stands for BLOCK_FLAGS[f], as in ANNOUNCED[].flags, so one AND tells whether any flag
    // of a field rose. Flags 0 and 2 rising together give 5.
    for (int f = 0; f < FLAG_COUNT; ++f) {
        rose |= Rose(BLOCK_FLAGS[f].member, look) ? 1u << f : 0u;
    }
    for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
        const BlockField& field = Announced(i);
        const bool changed = FieldChanged(last_, look, field);
        // The order of data and flag, judged over the run once the initial state is out.
        if (publishedBefore_) {
            if (changed) {
                // The last argument is true when the change came with its flag: the flag rose at
                // this same look, or the change was already there when the host cleared it.
                flagOrder_.Changed(static_cast<int>(i), ms,
                                   (ANNOUNCED[i].flags & rose) != 0 || credited_[i]);
            }
            if (ANNOUNCED[i].flags & rose) {
                flagOrder_.Rose(static_cast<int>(i), ms, host.quickLook);
            }
        }
        // Data behind a flag that the plugin waits on changes only while that flag is clear.
        if (changed) {
            // KnownSet and not the bare flag, so that a caption written after the host's clear is
            // no fault even if labelsChanged is up again by this look.
            if (ANNOUNCED[i].caption && KnownSet(&PluginInterfaceBlock::labelsChanged)) {
                rules_.Fail(RULE_CAPTIONS_WHILE_SET, ms,
                            Named(look, field) + " was written while labelsChanged was still set");
            }
            if ((ANNOUNCED[i].flags & BY_ERROR) && KnownSet(&PluginInterfaceBlock::errorPending) &&
                !errorsRelaxed) {
                const std::string what =
                    std::string(field.name) + " went from " + FieldValue(last_, field) + " to " +
                    FieldValue(look, field) + " while errorPending was still set";
                // A run of the bench's own knows each clear, so one case is enough to fail. A
                // watch just counts the cases, and Finish weighs them against the reports seen.
                if (mode_ == CheckMode::Run) {
                    rules_.Fail(RULE_ERROR_WHILE_PENDING, ms, what);
                } else if (!errorChangedHere) {
                    // Another host may have taken the error and the plugin reported the next
                    // between two looks: only a pattern counts.
                    errorChangedHere = true;
                    // The first case keeps its time and text, as the failure in Finish is reported
                    // at that place.
                    if (watchedWhilePending_++ == 0) {
                        firstWhilePendingMs_ = static_cast<std::int64_t>(ms);
                        firstWhilePending_ = what;
                    }
                }
            }
        }
        // Compared with the announced value and not with the last look: a field that goes from 7
        // to 8 and back to 7 before any flag has nothing left to announce, and its wait ends.
        if (!FieldChanged(baseline_, look, field)) {
            pendingSince_[i] = -1;
            continue;
        }
        // Until the initial state is out, the start writes the error fields unannounced.
        if (ANNOUNCED[i].firstWriteFree && !publishedBefore_) {
            // Just the fields marked firstWriteFree are excused; any other field begins its wait
            // even before the initial state is out.
            CopyField(&baseline_, look, field);
            continue;
        }
        // Written while one of its flags is up: the plugin's 1 over a 1 the host has not taken
        // does not show, so the flag that is up stands for it. (Before the stop, the rules above
        // judge data that changes under a flag the plugin waits on.)
        bool flagUp = false;
        for (int f = 0; f < FLAG_COUNT; ++f) {
            flagUp =
                flagUp || ((ANNOUNCED[i].flags & (1u << f)) && look.*BLOCK_FLAGS[f].member == 1);
        }
        if (flagUp) {
            CopyField(&baseline_, look, field);
            pendingSince_[i] = -1;
        } else if (pendingSince_[i] < 0) {
            // Set at the first look that shows the difference and kept through further writes, so
            // a field that changes all the time cannot put off its bound.
            pendingSince_[i] = static_cast<std::int64_t>(ms);
        }
    }
    rules_.Pass(RULE_CAPTIONS_WHILE_SET);

    // A rise announces its fields as they are now: each must then be well formed.
    for (int f = 0; f < FLAG_COUNT; ++f) {
        if (!(rose & (1u << f))) {
            continue;
        }
        for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
            if (!(ANNOUNCED[i].flags & (1u << f))) {
                continue;
            }
            const BlockField& field = Announced(i);
            // Done before the bytes are judged, so an ill-formed text still counts as announced
            // and is not also reported as missing its flag.
            CopyField(&baseline_, look, field);
            pendingSince_[i] = -1;
            // Texts are judged at the rise alone, since at any other look the plugin may be in the
            // middle of writing one.
            if (field.kind == FieldKind::Text) {
                const std::string fault = TextFault(look, field);
                if (!fault.empty()) {
                    rules_.Fail(RULE_TEXTS, ms,
                                Named(look, field) + " " + fault + " when " + BLOCK_FLAGS[f].name +
                                    " rose");
                }
                rules_.Pass(RULE_TEXTS);
            } else if (field.kind == FieldKind::Byte) {
                // An active mark: 1 or 0, and written by the time it is announced.
                const std::int64_t mark = FieldNumber(look, field);
                // Tested first because the pattern is also above 1; without this the message would
                // tell of a wrong value where nothing was written.
                if (mark == POISON_BYTE) {
                    rules_.Fail(RULE_MARKS, ms,
                                std::string(field.name) + " still held the host's pattern 0xA5 "
                                                          "when labelsChanged rose: never written");
                } else if (mark > 1) {
                    rules_.Fail(RULE_MARKS, ms,
                                Named(look, field) +
                                    " when labelsChanged rose: 1 is active, 0 not");
                }
                rules_.Pass(RULE_MARKS);
            }
        }
    }

    if (mode_ == CheckMode::Watch) {
        return;
    }
    for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
        if (pendingSince_[i] >= 0 &&
            static_cast<std::int64_t>(ms) - pendingSince_[i] > ANNOUNCE_BOUND_MS) {
            const BlockField& field = Announced(i);
            // Dated by the change and not by the look at which the bound ran out, since the write
            // is what has to be found.
            rules_.Fail(RULE_ANNOUNCED, pendingSince_[i],
                        Named(look, field) + " was written, and " + FlagNames(ANNOUNCED[i].flags) +
                            " did not rise within " + std::to_string(ANNOUNCE_BOUND_MS) +
                            " ms after it (a flag raised before its data announces the data from "
                            "before)");
            // The baseline keeps its old value, so a field that is still unannounced begins a new
            // wait at the next look.
            pendingSince_[i] = -1;
        }
    }
    rules_.Pass(RULE_ANNOUNCED);
}

// Called once the plugin has published, and before last_ moves on, since the counters are compared
// with it.
void ConformanceCheck::CheckValues(std::uint64_t ms, const PluginInterfaceBlock& look) {
    if (look.interfaceVersion != PLUGIN_INTERFACE_VERSION) {
        rules_.Fail(RULE_VERSION, ms, "interfaceVersion is " + Int32Shown(look.interfaceVersion));
    }
    rules_.Pass(RULE_VERSION);
    // When a text has run over the field at this look, its bytes are the text's and no code of the
    // plugin's; that fault belongs to the rule about the pattern.
    if (!IsKnownState(look.state) &&
        !Overrun(offsetof(PluginInterfaceBlock, state), sizeof look.state)) {
        rules_.Fail(RULE_STATES, ms, "state " + Int32Shown(look.state));
    }
    rules_.Pass(RULE_STATES);
    // Remembered because the last look need not show 9 any more.
    if (look.state == STATE_CLOSED) {
        sawClosed_ = true;
    }
    if (look.reserved != 0 && !Overrun(offsetof(PluginInterfaceBlock, reserved), 1)) {
        rules_.Fail(RULE_RESERVED, ms, "reserved is " + FieldValue(look, FieldNamed("reserved")));
    }
    rules_.Pass(RULE_RESERVED);
    // All counters are widened to 64 bits, so one loop serves both widths.
    const struct {
        const char* name;
        std::int64_t before, now;
    } counts[] = {
        {"writeCount", last_.writeCount, look.writeCount},
        {"readCount", last_.readCount, look.readCount},
        {"verifyCount", last_.verifyCount, look.verifyCount},
        {"cycleCount", last_.cycleCount, look.cycleCount},
        {"errorCount", last_.errorCount, look.errorCount},
    };
    for (const auto& c : counts) {
        if (c.now >= c.before) {
            continue;
        }
        // A counter the start never wrote still holds the host's pattern.
        const bool int32 = c.name[0] == 'c' || c.name[0] == 'e';
        // The first letter tells the width: cycleCount and errorCount are the 32-bit ones. A
        // counter added to the table has to fit that test, or its pattern is compared at the wrong
        // width.
        const bool poisoned = int32 ? static_cast<std::uint32_t>(c.now) == POISON_INT32
                                    : static_cast<std::uint64_t>(c.now) == POISON_INT64;
        if (poisoned) {
            rules_.Fail(RULE_MONOTONIC, ms,
                        std::string(c.name) + " holds the host's pattern " +
                            (int32 ? "0xA5A5A5A5" : "0xA5A5A5A5A5A5A5A5") +
                            ": the plugin did not write it at its start");
        } else {
            rules_.Fail(RULE_MONOTONIC, ms,
                        std::string(c.name) + " went back from " + std::to_string(c.before) +
                            " to " + std::to_string(c.now));
        }
    }
    rules_.Pass(RULE_MONOTONIC);
}

// A text written past its field: once the pattern shows one, each look at which that field is
// written again (or the pattern changes) has the write in it, and the other fields it reached
// take what it left there as it is: their change is that fault, not one of theirs. A flag found
// raised is not the write's (a text never holds the byte 1), and keeps its meaning.
void ConformanceCheck::TakeOverrun(const PluginInterfaceBlock& look, bool patternChanged) {
    if (patternChanged) {
        // Worked out when the pattern changes and kept after that, so a later write of the same
        // text is recognised though it leaves the pattern as it already was.
        overrun_ = FitTextOverrun(initial_, look, tail_);
    }
    // Holds for this look alone. With no text field found to fit the damage it is false, and all
    // fields are judged as usual.
    overrunLook_ =
        overrun_.field != nullptr && (patternChanged || FieldChanged(last_, look, *overrun_.field));
    if (!overrunLook_) {
        return;
    }
    for (std::size_t f = 0; f < BLOCK_FIELD_COUNT; ++f) {
        const BlockField& field = BLOCK_FIELDS[f];
        // The field whose text ran over is left out: its own change is real and still needs its
        // flag. Comparing addresses works because overrun_.field points into BLOCK_FIELDS.
        if (&field == overrun_.field ||
            !OverrunReaches(overrun_, field.offset, static_cast<std::size_t>(field.width))) {
            continue;
        }
        // Tells a flag by its place, which needs the flags to lie together in the block from
        // labelsChanged to user2ValueChanged.
        const bool flag = field.offset >= offsetof(PluginInterfaceBlock, labelsChanged) &&
                          field.offset <= offsetof(PluginInterfaceBlock, user2ValueChanged);
        if (flag && FieldNumber(look, field) == 1) {
            continue;
        }
        // last_ is set so that this look shows no change, baseline_ so that no wait for a flag
        // begins.
        CopyField(&last_, look, field);
        CopyField(&baseline_, look, field);
        for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
            if (&Announced(i) == &field) {
                pendingSince_[i] = -1;
            }
        }
    }
}

// False again at a look without a new overrun, so a bad value that appears then is charged to its
// own field.
bool ConformanceCheck::Overrun(std::size_t offset, std::size_t width) const {
    return overrunLook_ && OverrunReaches(overrun_, offset, width);
}

void ConformanceCheck::Observe(std::uint64_t ms, const PluginInterfaceBlock& look,
                               const HostView& host, long tailFault, long tailLast) {
    // A caller that does not know the last byte passes a negative tailLast. With 900 to 915 known,
    // a call with 900 and -1 keeps 915, while one with 890 and -1 gives 890 to 890.
    const TailWritten tail{tailFault, tailLast >= 0              ? tailLast
                                      : tailFault == tail_.first ? tail_.last
                                                                 : tailFault};
    const bool patternChanged =
        tail.first != tail_.first || tail.last != tail_.last ||
        std::memcmp(look.gapBeforeWriteCount, last_.gapBeforeWriteCount, 4) != 0 ||
        std::memcmp(look.gapBeforeReadCount, last_.gapBeforeReadCount, 4) != 0 ||
        std::memcmp(look.gapBeforeVerifyCount, last_.gapBeforeVerifyCount, 4) != 0;
    // Stored after the comparison above, which needs the old value, and before TakeOverrun and
    // CheckHostSide, which read the new one.
    tail_ = tail;
    // Has to come before the checks, since it changes last_ and baseline_, which they compare
    // with.
    TakeOverrun(look, patternChanged);
    // errorRaised stays 1 once an error set it: its fall is that fault alone, not an unannounced
    // change of data.
    if (published_ && look.errorRaised == 1) {
        errorRaisedSeen_ = true;
    } else if (errorRaisedSeen_ && look.errorRaised != last_.errorRaised &&
               !Overrun(offsetof(PluginInterfaceBlock, errorRaised), 4)) {
        rules_.Fail(RULE_ERROR_COUNT, ms,
                    (look.errorRaised == 0
                         ? std::string("errorRaised went back to 0")
                         : "errorRaised went from 1 to " + Int32Shown(look.errorRaised)) +
                        "; it stays 1 from the first error on");
        // Both take the new value, so CheckAnnouncements does not see the fall as a change of
        // data. A further change, such as from 0 to 2, is reported again.
        last_.errorRaised = look.errorRaised;
        baseline_.errorRaised = look.errorRaised;
    }
    if (mode_ == CheckMode::Watch) {
        // Another host clears the flags: a fall is its clear.
        for (const auto& flag : BLOCK_FLAGS) {
            // Done before the checks, so that KnownSet is already false and the fall is not held
            // against the plugin.
            if (last_.*flag.member == 1 && look.*flag.member == 0) {
                ClearedSince(flag.member, look);
            }
        }
    }
    CheckHostSide(ms, look, host);
    // CheckFlags may set published_ at this very look, so the older value is kept for the counters
    // below.
    const bool wasPublished = published_;
    // False at the look that shows the publishing, so the start's own writes are neither judged
    // for order nor required to announce the error fields.
    publishedBefore_ = published_;
    CheckFlags(ms, look, host);
    CheckAnnouncements(ms, look, host);
    if (published_) {
        // The counters are compared from the first look after the start, not with the pattern.
        if (!wasPublished) {
            // Any count from 0 up then passes. A 32-bit counter left unwritten reads as
            // -1515870811, which is below 0 and so shows as a fall.
            last_.writeCount = last_.readCount = last_.verifyCount = 0;
            last_.cycleCount = last_.errorCount = 0;
        }
        CheckValues(ms, look);
        if (mode_ == CheckMode::Run) {
            pauses_.Observe(ms, look.state, host.loadLevel,
                            look.errorPending == 1 || look.labelsChanged == 1,
                            host.stopRequested || host.closeRequested, host.wakes);
        }
    }
    // Last of all, since each check above compares the look with the one before.
    last_ = look;
    // The marks speak of the time between the old last_ and this look; kept longer, they would
    // turn a flag that simply stays up into a new rise.
    for (bool& cleared : cleared_) {
        cleared = false;
    }
    for (bool& credited : credited_) {
        credited = false;
    }
}

// Goes by the tallies of the whole run, as a change seen just after a flag may be chance; a field
// fails when FlagOrder finds its lateness systematic.
void ConformanceCheck::JudgeFlagOrder() {
    for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
        if (!flagOrder_.Systematic(static_cast<int>(i))) {
            continue;
        }
        // The message divides the summed times by tally.late, so Systematic must not be true for a
        // field with no late change. Four late changes that add up to 30 ms give a mean of 7.5 ms.
        const FlagOrder::Tally& tally = flagOrder_.tally(static_cast<int>(i));
        char quick[96] = "";
        if (tally.quickLate > 0) {
            std::snprintf(quick, sizeof quick,
                          " (%d of them after the %d rises the host read the moment they came)",
                          tally.quickLate, tally.quickRises);
        }
        char what[400];
        std::snprintf(what, sizeof what,
                      "%s changed %.1f ms after %s rose and %.1f ms before its next rise (means), "
                      "at %d of %d changes%s: it is written after the flag that announces it, so "
                      "a host reading at the flag shows the value from before",
                      ANNOUNCED[i].field, tally.afterMs / tally.late,
                      FlagNames(ANNOUNCED[i].flags).c_str(), tally.beforeMs / tally.late,
                      tally.late, tally.changes, quick);
        rules_.Fail(RULE_DATA_BEFORE_FLAG, tally.firstLateMs, what);
    }
    rules_.Pass(RULE_DATA_BEFORE_FLAG);
}

void ConformanceCheck::JudgePauses() {
    // A proven fault goes before a doubtful pause, and a doubtful one before a pass, so one
    // doubtful pause keeps the rule from passing however many were judged good.
    const PauseCheck::Finding pauses = pauses_.Settled();
    if (!pauses.fault.empty()) {
        rules_.Fail(RULE_PAUSE, pauses.faultMs, pauses.fault);
    } else if (!pauses.unsure.empty()) {
        rules_.NotReached(RULE_PAUSE,
                          "at " + std::to_string(pauses.unsureMs) + " ms: " + pauses.unsure +
                              ": a machine this busy can make the pause of a plugin that rests in "
                              "short sleeps that long; a quieter machine can tell");
    } else if (pauses.judged > 0) {
        rules_.Pass(RULE_PAUSE);
    } else if (pauses_.pauseAsked() && !pauses_.pauseSeen()) {
        rules_.NotReached(RULE_PAUSE,
                          "no pause (state 6) was seen, though loadLevel asked for one");
    } else if (pauses_.pauseAsked()) {
        // If the level never asked for a pause, no branch is taken and the rule gets no verdict
        // here.
        rules_.NotReached(RULE_PAUSE, "no pause between two cycles could be judged: each was cut "
                                      "short by the stop or the level changed within it");
    }
}

void ConformanceCheck::Finish(std::uint64_t ms, const PluginInterfaceBlock& look,
                              const HostView& host, long tailFault, const RunEnd& end) {
    // The last look goes through all checks first, so that the tallies, the pauses and sawClosed_
    // are complete when they are judged.
    Observe(ms, look, host, tailFault);
    if (!traced_) {
        JudgeFlagOrder();
    }
    if (mode_ == CheckMode::Watch) {
        // Needs two cases and at least a quarter of the errors seen. With 2 cases and 6 reports, 8
        // >= 8 fails; with 7 reports, 8 >= 9 does not hold and the cases are put down to the other
        // host.
        if (watchedWhilePending_ >= 2 &&
            watchedWhilePending_ * 4 >= watchedReports_ + watchedWhilePending_) {
            rules_.Fail(RULE_ERROR_WHILE_PENDING, firstWhilePendingMs_,
                        firstWhilePending_ + ", and so at " + std::to_string(watchedWhilePending_) +
                            " of " + std::to_string(watchedReports_ + watchedWhilePending_) +
                            " errors seen");
        }
        // A watch that saw no error has nothing to judge, so the rule is not passed either.
        if (watchedReports_ + watchedWhilePending_ > 0) {
            rules_.Pass(RULE_ERROR_WHILE_PENDING);
        }
        if (!published_) {
            rules_.Fail(RULE_VERSION, "the plugin never published its state while watched: "
                                      "interfaceVersion never 4 and labelsChanged never rose");
        }
        return;
    }
    if (!traced_) {
        JudgePauses();
    }
    if (!published_) {
        std::string what = "the plugin never published its initial state: labelsChanged never rose";
        // An end before publishing is told with its exit code and the command it was started as,
        // since there is no other trace of the plugin to go by.
        if (end.ended) {
            what += std::string("; it ") + (IsCrashStatus(end.exitCode) ? "crashed" : "ended") +
                    " with exit code " + ExitCodeText(end.exitCode) +
                    " before it published anything. It was started as " + end.startedAs;
        }
        rules_.Fail(RULE_VERSION, what);
        // What the rules about the published block saw was only the host's pattern.
        for (const char* rule :
             {RULE_TEXTS, RULE_MARKS, RULE_STATES, RULE_RESERVED, RULE_MONOTONIC, RULE_ERROR_COUNT,
              RULE_ERROR_WHILE_PENDING, RULE_CAPTIONS_WHILE_SET, RULE_ANNOUNCED,
              RULE_DATA_BEFORE_FLAG, RULE_HOST_FLAGS}) {
            // The rules on the host's fields and on untouched bytes are not in the list:
            // CheckHostSide judges them at each look, published or not.
            rules_.NotReached(rule, "the plugin never published its initial state");
        }
    }
    if (gui_) {
        // The window thread writes 9; the worker may still write a phase after it.
        if (!sawClosed_ || !(look.state == STATE_CLOSED || IsCycleState(look.state))) {
            // 9 followed by 6 passes, 9 followed by 7 fails, and so does any end at which 9 was
            // never seen.
            rules_.Fail(RULE_FINAL_STATE, "ended at state " + Int32Shown(look.state) +
                                              (sawClosed_ ? "" : ", and 9 was never seen"));
        }
    } else if (look.state != STATE_STOPPED) {
        rules_.Fail(RULE_FINAL_STATE, "ended at state " + Int32Shown(look.state) + ", not 7");
    }
    rules_.Pass(RULE_FINAL_STATE);
    // The first case that fits is the one reported, so an early end goes before the exit code:
    // leaving with code 0 before the stop is still a failure.
    if (end.endedBeforeStop && IsCrashStatus(end.exitCode)) {
        rules_.Fail(RULE_EXIT, "the plugin crashed before the host asked it to stop (exit code " +
                                   ExitCodeText(end.exitCode) + ")");
    } else if (end.endedBeforeStop) {
        // Any non-zero running means go on; a plugin that took another value for the stop left.
        const std::string running = host.running != 1
                                        ? "; running held " + std::to_string(host.running) +
                                              ", and any value but 0 means go on"
                                        : "";
        rules_.Fail(RULE_EXIT, "the plugin ended by itself, before the host asked it to stop "
                               "(exit code " +
                                   ExitCodeText(end.exitCode) + ")" + running);
    } else if (!end.ended && !end.killedWhy.empty()) {
        // A kill with a reason of its own is told as such; the text about the time limit below is
        // for a kill without one.
        rules_.Fail(RULE_EXIT, "killed: " + end.killedWhy);
    } else if (!end.ended) {
        char what[96];
        std::snprintf(what, sizeof what, "did not end within %.1f s of the stop request: killed",
                      end.exitBoundSeconds);
        rules_.Fail(RULE_EXIT, what);
    } else if (end.exitCode != 0) {
        // Reached when the plugin ended after the stop request, where the code is all that is left
        // to judge.
        rules_.Fail(RULE_EXIT, "exit code " + ExitCodeText(end.exitCode));
    }
    rules_.Pass(RULE_EXIT);
}
