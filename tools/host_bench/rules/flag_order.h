// flag_order.h: whether a plugin writes the data a flag announces before the flag, judged by the
// pattern over a run. A change of announced data seen on its own, close after a rise of its flag
// and well before the next one, was written after that flag: the host, reading at the flag, shows
// the value from before it. A sound plugin shows that only when it is preempted for most of a step
// between its two writes, so only a pattern over many changes counts. A rise that the host saw by
// a quick look (the flag cleared and its data read the moment it rose) tells more: a sound plugin
// never shows its data changing after such a rise, so a few of those are a pattern already.
#pragma once

#include <cstdint>

class FlagOrder {
  public:
    static constexpr int MAX_FIELDS = 16;

    // Field `field` changed at this look; `withFlag`: one of its flags rose at the same look (or a
    // clear by the host accounts for it), so the change was announced as it should be.
    void Changed(int field, std::uint64_t ms, bool withFlag);
    // One of the field's flags rose at this look (after its change, if both are seen at once);
    // `quick`: the look was a quick one.
    void Rose(int field, std::uint64_t ms, bool quick = false);

    struct Tally {
        int changes = 0;     // every change seen
        int late = 0;        // changes that came close after a rise and well before the next
        double afterMs = 0;  // summed over the late ones: time from the rise before
        double beforeMs = 0; // and to the rise after
        std::int64_t firstLateMs = -1;
        int quickRises = 0; // rises seen by quick looks
        int quickLate = 0;  // late changes after those
    };
    const Tally& tally(int field) const { return tallies_[field]; }
    // The pattern: more than a few late changes, and at least a quarter of all changes; or a few
    // late changes after rises seen by quick looks, and a twentieth of those rises.
    bool Systematic(int field) const;

  private:
    struct Watch {
        std::int64_t lastRiseMs = -1;
        std::int64_t pendingMs =
            -1; // an unannounced change since the last rise, waiting for the next
        std::int64_t pendingAfterMs = -1;
        bool lastRiseQuick = false;
    };
    Watch watches_[MAX_FIELDS];
    Tally tallies_[MAX_FIELDS];
};
