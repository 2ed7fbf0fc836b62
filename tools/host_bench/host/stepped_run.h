// stepped_run.h: a run that the bench's loop steps: a plugin's run on a block, a refused command
// line, a window without a block, an external program. Each keeps its whole state in itself; the
// loop owns none of it and only starts and steps it.
#pragma once

#include <cstdint>
#include <string>

class SteppedRun {
  public:
    virtual ~SteppedRun() = default;
    // Sets the run up and starts its program; false, with the reason, when the bench could not:
    // that is the bench's failure, never the program's.
    virtual bool Start(std::string* benchError) = 0;
    // One look and the host's decisions for this moment; true once the run has ended.
    virtual bool Step() = 0;
    // Runs with the same key do not go at once (they share the program's folder, say); empty
    // for none.
    virtual std::string exclusiveKey() const { return ""; }

    // How much the run gains now from looks as quick as the bench can make them, at `benchMs` on
    // the bench's clock: 0 nothing; the higher, the rarer the moment (a plugin's start, a phase's
    // end, a flag that is due). The loop gives quick looks to the runs that want them as far as
    // its budget of time goes, the highest first.
    virtual int QuickLooksWanted(std::uint64_t benchMs) const {
        (void)benchMs;
        return 0;
    }
    // One quick look: as little as can tell whether the block changed, and the whole look and the
    // host's clears only when it did; true when it did.
    virtual bool QuickLook() { return false; }
    // The loop's quick looks pause here: what they saw may now be checked at leisure.
    virtual void QuickLooksDone() {}

    // Called by the loop after the run has ended, for as long as other runs of the loop go on:
    // what the run's program left behind may show only now (its block written long after its
    // end). True when the run's result changed at this call.
    virtual bool AfterItsEnd() { return false; }
};
