// live_view.cpp: the block as the bench shows it while a run goes.
#include "host/live_view.h"

#include <cstdio>
#include <cstring>

#include "rules/block_fields.h"

namespace {

// A change in these fields alone does not earn a line at once: Show holds it back for up to a
// quarter of a second. Any field not named here counts as major.
bool IsMinorField(const BlockField& field) {
    static const char* const minor[] = {"writeCount",       "readCount",    "user1Value",
                                        "user2Value",       "stateChanged", "user1ValueChanged",
                                        "user2ValueChanged"};
    for (const char* name : minor) {
        if (std::strcmp(field.name, name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

LiveView::LiveView(bool quiet, int cycles, double seconds)
    : quiet_(quiet), cycles_(cycles), seconds_(seconds) {
    console_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    CONSOLE_SCREEN_BUFFER_INFO info;
    // GetConsoleMode fails when output goes to a file or a pipe, which selects the line-by-line
    // view. The tests run in this order so that info is filled in whenever inPlace_ is true.
    inPlace_ =
        !quiet && GetConsoleMode(console_, &mode) && GetConsoleScreenBufferInfo(console_, &info);
    if (inPlace_) {
        origin_ = info.dwCursorPosition;
    }
}

void LiveView::Show(std::uint64_t ms, const PluginInterfaceBlock& before,
                    const PluginInterfaceBlock& now, bool force, bool stopped) {
    // Kept for Goal, which both views use to word the cycle count.
    stopped_ = stopped;
    if (quiet_) {
        return;
    }
    if (inPlace_) {
        // At most one redraw in 50 ms unless forced: after a draw at 100 ms, a call at 149 is
        // skipped and one at 150 draws. The subtraction is unsigned, so ms must not run backwards.
        if (force || ms - lastDraw_ >= 50) {
            Draw(ms, now);
            lastDraw_ = ms;
        }
        return;
    }
    // Flush is given no time of its own and stamps its last summaries with this one.
    lastMs_ = ms;
    // Summaries that are due go out before this block is counted, so they stand above the line for
    // the newer change.
    Bursts(ms, false);
    rates_.Count(ms, now);
    std::string line;
    bool major = force;
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        // Against the last block shown, so a line holds every change since the one before.
        if (FieldChanged(shown_, now, field) && !rates_.Summarising(i)) {
            line.append(" ").append(field.name).append("=").append(FieldValue(now, field));
            major = major || !IsMinorField(field);
        }
    }
    // Counter steps come every 10 ms: show at most four a second of those alone.
    if (line.empty() || (!major && ms - lastMinor_ < 250)) {
        // shown_ is left alone here, so changes held back turn up in the next line printed. With
        // lastMinor_ at 1000, a new writeCount at 1240 waits and one at 1250 is printed; a major
        // change at 1100 prints at once, takes the waiting counters along and leaves lastMinor_ as
        // it is. A forced call with no change prints nothing.
        return;
    }
    if (!major) {
        lastMinor_ = ms;
    }
    std::printf("%7llu ms%s\n", static_cast<unsigned long long>(ms), line.c_str());
    shown_ = now;
    if (now.cycleCount != before.cycleCount) {
        std::printf("%7llu ms cycle %d%s, %.1f s\n", static_cast<unsigned long long>(ms),
                    now.cycleCount, Goal().c_str(), ms / 1000.0);
    }
    // Output to a file or pipe is buffered, so without this a reader would see the lines late.
    std::fflush(stdout);
}

// Each span of a field's changes not shown one by one: how many, and the value after it.
void LiveView::Bursts(std::uint64_t ms, bool all) {
    const std::vector<FieldBurst> due = rates_.Due(ms, all);
    for (const FieldBurst& burst : due) {
        std::printf("%7llu ms %s; %s=%s\n", static_cast<unsigned long long>(ms),
                    BurstText(burst).c_str(), BLOCK_FIELDS[burst.field].name,
                    FieldValue(rates_.last(), BLOCK_FIELDS[burst.field]).c_str());
    }
    if (!due.empty()) {
        std::fflush(stdout);
    }
}

void LiveView::Flush() {
    // Only the line-by-line view counts changes into rates_, so the other two have nothing left to
    // tell.
    if (!quiet_ && !inPlace_) {
        Bursts(lastMs_, true);
    }
}

void LiveView::Say(const char* text) {
    // In place, the screen from origin_ down belongs to Draw, so the text is dropped there.
    if (!quiet_ && !inPlace_) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
}

std::string LiveView::Goal() const {
    if (stopped_) {
        return ", stop requested";
    }
    // A run limited by time has no cycle goal. With cycles_ at 5 the third cycle reads "cycle 3 of
    // 5", with seconds_ above 0 just "cycle 3", and after a stop request "cycle 3, stop
    // requested".
    return seconds_ > 0 ? "" : " of " + std::to_string(cycles_);
}

void LiveView::Draw(std::uint64_t ms, const PluginInterfaceBlock& b) {
    // Each drawing starts at the same spot and overwrites the one before.
    SetConsoleCursorPosition(console_, origin_);
    auto text = [&](const char* name) { return FieldValue(b, FieldNamed(name)); };
    char lines[12][160];
    std::snprintf(lines[0], 160, "test      %s", text("testName").c_str());
    std::snprintf(lines[1], 160, "state     %d %s %s", b.state, StateName(b.state),
                  text("stateText").c_str());
    std::snprintf(lines[2], 160, "cycle     %d%s   %.1f s", b.cycleCount, Goal().c_str(),
                  ms / 1000.0);
    std::snprintf(lines[3], 160, "%-22s %lld", text("writeLabel").c_str(),
                  static_cast<long long>(b.writeCount));
    std::snprintf(lines[4], 160, "%-22s %lld", text("readLabel").c_str(),
                  static_cast<long long>(b.readCount));
    std::snprintf(lines[5], 160, "%-22s %lld", text("verifyLabel").c_str(),
                  static_cast<long long>(b.verifyCount));
    std::snprintf(lines[6], 160, "%-22s %-22s active %d", text("user1Label").c_str(),
                  text("user1Value").c_str(), b.user1Active);
    std::snprintf(lines[7], 160, "%-22s %-22s active %d", text("user2Label").c_str(),
                  text("user2Value").c_str(), b.user2Active);
    std::snprintf(lines[8], 160, "errors    %d  last %s", b.errorCount, text("errorText").c_str());
    std::snprintf(lines[9], 160,
                  "flags     labelsChanged %d  errorPending %d  stateChanged %d  "
                  "user1ValueChanged %d  user2ValueChanged %d",
                  b.labelsChanged, b.errorPending, b.stateChanged, b.user1ValueChanged,
                  b.user2ValueChanged);
    // Each line is padded or cut to exactly 110 characters, so a shorter text wipes out what a
    // longer one left: a line of 30 characters is followed by 80 spaces.
    for (int i = 0; i < 10; ++i) {
        std::printf("%-110.110s\n", lines[i]);
    }
    std::fflush(stdout);
}
