// start_gate.h: the plugins the bench runs begin one at a time. A program's start is the busiest
// moment of a run, for the system and for Wine: begun alone, each starts as quickly as the machine
// allows (the bound for its initial state holds on a small machine too), and the quick looks at its
// start, where its first flags rise, are all its own.
#pragma once

#include <cstdint>

class StartGate {
  public:
    // True when `holder` may begin now, and then holds the gate: it was free, or the one holding it
    // has had its turn.
    bool Enter(const void* holder, std::uint64_t nowMs);
    // `holder` has begun (or gave up): the next one may.
    void Leave(const void* holder);

  private:
    const void* holder_ = nullptr;
    std::uint64_t sinceMs_ = 0;
};

// How long a start holds the gate at the most: a plugin slow to publish its initial state does not
// hold the others back for longer.
constexpr std::uint64_t START_TURN_MS = 1000;

// The bench's one gate for the plugins it starts; its loop runs on one thread.
StartGate& PluginStarts();
