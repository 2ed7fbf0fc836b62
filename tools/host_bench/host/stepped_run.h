// stepped_run.h: a run that the bench's loop steps: a plugin's run on a block, a refused command
// line, a window without a block, an external program. Each keeps its whole state in itself; the
// loop owns none of it and only starts and steps it.
#pragma once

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
};
