// block_look.h: how the bench reads a block that another process writes: a copy that two reads in
// a row agree on, and the first byte past the record that changed.
#pragma once

#include <string>

#include "interface_block.h"

// A copy of the record that two reads in a row agree on, the 64-bit counters read in one access
// each so that none is torn; after many disagreeing reads (a plugin writing all the time), the
// last one.
void ConsistentLook(const PluginInterfaceBlock* shared, PluginInterfaceBlock* copy);

// The offset of the first byte past the record that no longer holds what `before` held there
// (`before` being the bytes from offset 352 on), or -1.
long TailFault(const PluginInterfaceBlock* shared, const std::string& before);
// The offset of the last such byte, or -1.
long TailLast(const PluginInterfaceBlock* shared, const std::string& before);
