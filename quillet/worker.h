// worker.h: the GUI plugin's test side: the block name, the worker thread and the user actions.
#pragma once

#include <atomic>
#include <cstdint>

#include "interface_block.h"

constexpr int BLOCK_NAME_SIZE = 256;

// Per-process state, shared by the window thread and the worker.
extern char blockName[BLOCK_NAME_SIZE];
extern PluginInterfaceBlock* attachedBlock; // null while no block is attached

// Set by the window thread, cleared by the worker once it has reported the action. Atomic bytes,
// so that a press is never lost or reordered against the worker's clearing.
extern std::atomic<std::uint8_t> actionRequests[2];

// Copies the last entry that holds the block name prefix into `name`; entries longer than the
// buffer holds are passed over, since a cut name would name some other region. Leaves `name`
// empty when no entry holds the prefix.
void ScanForBlockName(int argc, char* const* argv, char* name);

// The same over the program's own argument vector, into `blockName`.
void FindBlockName();

// Attaches to the named block and starts the worker; false when the block could not be opened.
bool StartWorker();

// Raises action request 1 or 2.
void RaiseActionRequest(int action);

// Reports each raised request as a user-action error, in order, each after the host has taken
// the error before it. Called after each cycle's own error.
void ReportUserActions();
