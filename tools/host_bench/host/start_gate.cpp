// start_gate.cpp: the plugins the bench runs begin one at a time.
#include "host/start_gate.h"

bool StartGate::Enter(const void* holder, std::uint64_t nowMs) {
    if (holder_ != nullptr && holder_ != holder && nowMs - sinceMs_ < START_TURN_MS) {
        return false;
    }
    holder_ = holder;
    sinceMs_ = nowMs;
    return true;
}

void StartGate::Leave(const void* holder) {
    if (holder_ == holder) {
        holder_ = nullptr;
    }
}

StartGate& PluginStarts() {
    static StartGate gate;
    return gate;
}
