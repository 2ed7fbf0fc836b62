// scripted_host.h: a host played by the test at each of the plugin's pauses, in no real time.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block_text.h"
#include "interface_block.h"

struct ScriptedHost {
    PluginInterfaceBlock block;
    // Every pause the plugin asked for, in order.
    std::vector<std::uint32_t> pauses;
    std::uint64_t elapsedMs = 0;
    // What the host does while the plugin pauses.
    std::function<void(ScriptedHost&)> onPause;

    ScriptedHost();
    ~ScriptedHost();
};

// Clears both acknowledged flags; returns nothing. A host that takes whatever it is given.
void AcknowledgeAll(ScriptedHost& host);
