// scripted_host.cpp: the pause that tests link in place of the real one.
#include "scripted_host.h"

#include <cstdlib>

#include "platform.h"

namespace {

ScriptedHost* current = nullptr;

// A plugin that never returns would hang the test run; stop it after this much simulated time.
constexpr std::uint64_t RUNAWAY_MS = 24ull * 3600 * 1000;

} // namespace

ScriptedHost::ScriptedHost() : block{} {
    current = this;
}
ScriptedHost::~ScriptedHost() {
    current = nullptr;
}

void PlatformPause(std::uint32_t milliseconds) {
    if (current == nullptr) {
        std::abort();
    }
    current->pauses.push_back(milliseconds);
    current->elapsedMs += milliseconds;
    if (current->onPause) {
        current->onPause(*current);
    }
    if (current->elapsedMs > RUNAWAY_MS) {
        current->block.running = 0;
    }
}

bool PlatformStartThread(PlatformThreadRoutine) {
    return false;
}

void AcknowledgeAll(ScriptedHost& host) {
    host.block.errorPending = 0;
    host.block.labelsChanged = 0;
}
