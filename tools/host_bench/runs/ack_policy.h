// ack_policy.h: how the host takes a flag that the plugin waits on: at once, never, or late.
#pragma once

enum class AckMode { Ack, Never, Delay };

struct AckPolicy {
    AckMode mode = AckMode::Ack;
    unsigned delayMs = 0;
};
