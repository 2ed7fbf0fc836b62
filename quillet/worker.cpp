// worker.cpp: the GUI plugin's test side: the block name, the worker thread and the user actions.
#include "worker.h"

#include <cstdlib>
#include <cstring>

#include "gui_texts.h"
#include "shared_access.h"
#include "test_cycle.h"

char blockName[BLOCK_NAME_SIZE];
PluginInterfaceBlock* attachedBlock = nullptr;
std::atomic<std::uint8_t> actionRequests[2];

namespace {

InterfaceBlockHandle attached;

void WorkerRoutine() {
    RunTestCycles(attachedBlock, GUI_TEXTS, ReportUserActions);
}

void ReportUserAction(std::atomic<std::uint8_t>& request, const char* text) {
    if (request.load(std::memory_order_acquire) == 0) {
        return;
    }
    WaitErrorSlot(attachedBlock);
    WriteErrorReport(attachedBlock, text);
    // Cleared after the text and before the flag: a press until now is this same error.
    request.store(0, std::memory_order_release);
    RaiseFlag(attachedBlock->errorPending);
}

} // namespace

void ScanForBlockName(int argc, char* const* argv, char* name) {
    name[0] = '\0';
    for (int i = 0; i < argc; ++i) {
        if (std::strstr(argv[i], BLOCK_NAME_PREFIX) == nullptr) {
            continue;
        }
        const std::size_t length = std::strlen(argv[i]);
        if (length < BLOCK_NAME_SIZE) {
            std::memcpy(name, argv[i], length + 1);
        }
    }
}

void FindBlockName() {
    ScanForBlockName(__argc, __argv, blockName);
}

bool StartWorker() {
    if (!OpenInterfaceBlock(blockName, &attached)) {
        return false;
    }
    attachedBlock = attached.block;
    // A thread that cannot start leaves the block as the host made it; the window still works.
    PlatformStartThread(WorkerRoutine);
    return true;
}

void RaiseActionRequest(int action) {
    actionRequests[action - 1].store(1, std::memory_order_release);
}

void ReportUserActions() {
    ReportUserAction(actionRequests[0], USER_ACTION_1_TEXT);
    ReportUserAction(actionRequests[1], USER_ACTION_2_TEXT);
}
