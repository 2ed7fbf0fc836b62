// conformance.h: the rules of the interface, checked on what the host saw of the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface_block.h"
#include "rules/flag_order.h"
#include "rules/pause_check.h"
#include "rules/rule_book.h"
#include "rules/text_overrun.h"

// The rules' names, as the verdict lists them.
extern const char RULE_VERSION[];
extern const char RULE_TEXTS[];
extern const char RULE_STATES[];
extern const char RULE_RESERVED[];
extern const char RULE_MARKS[];
extern const char RULE_MONOTONIC[];
extern const char RULE_ERROR_COUNT[];
extern const char RULE_ERROR_WHILE_PENDING[];
extern const char RULE_CAPTIONS_WHILE_SET[];
extern const char RULE_ANNOUNCED[];
extern const char RULE_DATA_BEFORE_FLAG[];
extern const char RULE_HOST_FLAGS[];
extern const char RULE_HOST_FIELDS[];
extern const char RULE_UNTOUCHED[];
extern const char RULE_FINAL_STATE[];
extern const char RULE_EXIT[];
extern const char RULE_PAUSE[];

// Where the fields that a flag announces lie in the record.
struct FieldSpan {
    std::size_t offset;
    std::size_t width;
};
// The spans of the fields `flag` announces, and how many there are.
const FieldSpan* AnnouncedSpans(std::uint8_t PluginInterfaceBlock::*flag, std::size_t* count);

// Copies the fields that `flag` announces from `from` (the shared block) into `to`: for a host that
// reads a flag's data the moment it has taken the flag.
void CopyAnnounced(std::uint8_t PluginInterfaceBlock::*flag, const PluginInterfaceBlock* from,
                   PluginInterfaceBlock* to);

// What the host itself has done, as of a look.
struct HostView {
    std::int32_t running = 1;
    std::int32_t loadLevel = 100;
    bool stopRequested = false;  // the host wrote 0 to running
    bool closeRequested = false; // the host asked a GUI plugin's window to close
    bool quickLook = false;      // this look was a quick one, taken the moment a flag rose
    HostWakes wakes;             // the host's own short sleeps so far, and how late they woke
};

struct ErrorRise {
    std::uint64_t ms;
    std::int32_t errorCount;
    std::string errorText;
};

struct RunEnd {
    bool ended = false; // the process ended by itself (not killed)
    bool endedBeforeStop = false;
    std::uint32_t exitCode = 0;
    double exitBoundSeconds = 0;
    std::string killedWhy; // why the bench killed it, when it did
    // How the plugin was started, token by token, for a plugin that left before it published.
    std::string startedAs;
};

// Who the host is. In a run the bench is the host, on a poisoned block, and judges every rule; in
// a watch another host runs the plugin, and only the rules that hold whoever the host is are
// judged: the host's own writes and clears, and how the plugin ends, are not.
enum class CheckMode { Run, Watch };

class ConformanceCheck {
  public:
    // `initial` is the block as the bench first saw it: in a run, as the host left it before
    // the start, in a watch as it was when the bench attached. The gaps and the bytes past the
    // record must keep what they held then.
    ConformanceCheck(RuleBook& rules, bool gui, CheckMode mode,
                     const PluginInterfaceBlock& initial);

    // One consistent look at the block; `tailFault` is the first byte past the record that lost
    // the pattern, or -1, and `tailLast` the last one (-1: the last look's, where the first is the
    // same).
    void Observe(std::uint64_t ms, const PluginInterfaceBlock& look, const HostView& host,
                 long tailFault, long tailLast = -1);
    // The host cleared a flag that the last look showed set, before it read the rest of that look:
    // what the flag announced is what that look showed.
    void Cleared(std::uint8_t PluginInterfaceBlock::*flag);
    // In a watch, another host cleared the flag at some moment since the last look; `after` is the
    // look that shows it clear: whatever the flag announced up to then may have been announced by
    // the rise that host cleared.
    void ClearedSince(std::uint8_t PluginInterfaceBlock::*flag, const PluginInterfaceBlock& after);
    // The last look, after the process ended or was killed, and how it ended.
    void Finish(std::uint64_t ms, const PluginInterfaceBlock& look, const HostView& host,
                long tailFault, const RunEnd& end);

    // The plugin has published its initial state (labelsChanged rose once).
    bool published() const { return published_; }
    const std::vector<ErrorRise>& errorRises() const { return errorRises_; }
    int errorRiseCount() const { return errorRiseCount_; }
    int labelsRiseCount() const { return labelsRiseCount_; }
    // Keep every rise of errorPending with its text (for short runs that look at them).
    void KeepErrorRises() { keepRises_ = true; }
    // The order of data and flag and the pauses are judged by a trace of the plugin's stores and
    // waits (true), or by the looks (false).
    void LeaveToTrace(bool traced) { traced_ = traced; }

  private:
    void CheckFlags(std::uint64_t ms, const PluginInterfaceBlock& look, const HostView& host);
    void CheckAnnouncements(std::uint64_t ms, const PluginInterfaceBlock& look,
                            const HostView& host);
    void CheckValues(std::uint64_t ms, const PluginInterfaceBlock& look);
    void CheckHostSide(std::uint64_t ms, const PluginInterfaceBlock& look, const HostView& host);
    void JudgeFlagOrder();
    void JudgePauses();
    bool KnownSet(std::uint8_t PluginInterfaceBlock::*flag) const;
    void TakeOverrun(const PluginInterfaceBlock& look, bool patternChanged);
    bool Overrun(std::size_t offset, std::size_t width) const;
    bool Rose(std::uint8_t PluginInterfaceBlock::*flag, const PluginInterfaceBlock& look) const;

    static constexpr int FLAG_COUNT = 5;
    static constexpr int MAX_ANNOUNCED = 16;

    RuleBook& rules_;
    bool gui_;
    CheckMode mode_;
    PluginInterfaceBlock initial_;
    PluginInterfaceBlock last_;
    bool published_ = false;
    bool cleared_[FLAG_COUNT] = {};
    bool publishedBefore_ = false; // published before the look being checked
    // Per announced field: the value last announced (or written by the start, for the fields
    // that it writes unannounced), and since when a change waits for its flag.
    PluginInterfaceBlock baseline_;
    std::int64_t pendingSince_[MAX_ANNOUNCED];
    // The fields that a clear by the host accounts for at the next look.
    bool credited_[MAX_ANNOUNCED] = {};
    FlagOrder flagOrder_;
    PauseCheck pauses_;
    std::int32_t countAtLastRise_ = 0;
    std::int32_t watchedCount_ = 0; // watching: the highest errorCount seen
    bool sawClosed_ = false;
    // Watching: errors seen rising, and looks at which error data changed under a set flag.
    int watchedReports_ = 0;
    int watchedWhilePending_ = 0;
    std::int64_t firstWhilePendingMs_ = -1;
    std::string firstWhilePending_;
    // The bytes past the record written, as of the last look; a text written past its field that
    // they and the gaps show, and whether the look being checked has that write in it.
    TailWritten tail_;
    TextOverrun overrun_;
    bool overrunLook_ = false;
    // errorRaised was 1 at a look after the initial state.
    bool errorRaisedSeen_ = false;
    bool keepRises_ = false;
    bool traced_ = false;
    int errorRiseCount_ = 0;
    int labelsRiseCount_ = 0;
    std::vector<ErrorRise> errorRises_;
};
