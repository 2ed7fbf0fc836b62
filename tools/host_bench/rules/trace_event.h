// trace_event.h: what a host that debugs its plugin sees, in the order it happened: each store to
// the flags and to running, each look the plugin takes at a flag it waits on, each wait with the
// time it asked for, its threads as they come and go, and the host's own writes in their place.
#pragma once

#include <cstdint>

#include "interface_block.h"

enum class TraceKind : std::uint8_t {
    // The plugin stored into the flags' bytes: `flags` are those that rose with the store.
    FlagStore,
    // The plugin read errorPending or labelsChanged (`flags`, one of them); the block holds what it
    // read.
    FlagRead,
    // The plugin stored into running; the block holds what it stored.
    RunningStore,
    // The plugin began a wait: `call`, and `waitUnits` when `timed`; `flags` are those of
    // errorPending and labelsChanged that this thread found set since its last wait (a wait then
    // is a look at the slot).
    Wait,
    ThreadStart,
    ThreadEnd,
    // The plugin stored into state (watched once its window was asked to close, in the place of
    // running); the block holds what it stored.
    StateStore,
    // The host wrote running; the block holds what it wrote. `unsure`: the threads whose place in
    // their own code was not known as it wrote (bit n - 1 for thread n); every other thread was
    // stopped at an event, or inside a wait that cannot have ended yet.
    HostRunning,
    HostLoadLevel,
    // The host asked the plugin's window to close (a message, a button of its).
    HostClose,
};

// How the plugin waited: a sleep, or a wait on one or several objects with a time-out.
enum class WaitCall : std::uint8_t { Sleep, Object, Objects, SignalAndWait };

struct TraceEvent {
    std::uint64_t ms = 0; // on the run's clock
    TraceKind kind = TraceKind::Wait;
    // The plugin's thread, numbered from 1 in the order the threads began; 0 for the host.
    std::uint32_t thread = 0;
    std::uint8_t flags = 0; // in the bits of rules/announced.h (BY_LABELS, BY_ERROR, ...)
    // The flags the host took at this event, before the plugin went on: cleared in the block
    // right after it.
    std::uint8_t taken = 0;
    WaitCall call = WaitCall::Sleep;
    bool timed = false;
    std::int64_t waitUnits = 0; // of 100 ns, as the system's waits take them
    std::uint64_t unsure = 0;
    // HostRunning: written at one of the plugin's events, where the host placed it.
    bool placed = false;
    // FlagRead that found the flag clear: the host cleared it after the thread's event before
    // this one, so the read may have come before the clear and found it still set (the watch
    // that reports a read is taken in only after it).
    bool readUnsure = false;
    // The block as the event left it: as the plugin wrote it, before the host took a flag at it.
    PluginInterfaceBlock block{};
};

// A wait's time in milliseconds.
inline double WaitMs(const TraceEvent& event) {
    return static_cast<double>(event.waitUnits) / 10000.0;
}
