// interface_block.cpp: the text rule and the opening and closing of the host's block.
#include "interface_block.h"

#include <cstdint>
#include <cstring>

#include "shared_access.h"

bool IsAcceptedBlockName(const char* name) {
    // Either character alone lets the name pass; the second is looked at only behind a first.
    if (name[0] == BLOCK_NAME_PREFIX[0]) {
        return true;
    }
    return name[0] != '\0' && name[1] == BLOCK_NAME_PREFIX[1];
}

bool OpenInterfaceBlock(const char* name, InterfaceBlockHandle* handle) {
    if (!IsAcceptedBlockName(name)) {
        return false;
    }
    PlatformMapping mapping{};
    if (!PlatformOpenMapping(name, &mapping)) {
        return false;
    }
    void* view = PlatformMapView(mapping);
    if (view == nullptr) {
        PlatformCloseMapping(mapping);
        return false;
    }
    handle->mapping = mapping;
    handle->block = static_cast<PluginInterfaceBlock*>(view);
    return true;
}

void CloseInterfaceBlock(InterfaceBlockHandle* handle) {
    PlatformUnmapView(handle->block, handle->mapping);
    PlatformCloseMapping(handle->mapping);
    handle->block = nullptr;
}

void CopyBlockText(char* field, const char* text, int width) {
    constexpr int MAX_WIDTH = 100;
    const int n = width < MAX_WIDTH ? width : MAX_WIDTH;
    char scratch[MAX_WIDTH];
    bool ended = false;
    for (int i = 0; i < n; ++i) {
        if (!ended && text[i] == '\0') {
            ended = true;
        }
        if (ended) {
            scratch[i] = '\0';
            continue;
        }
        const auto byte = static_cast<signed char>(text[i]);
        scratch[i] = (byte < 32 || byte == '%' || byte == '\\') ? ' ' : text[i];
    }
    scratch[n - 1] = '\0';
    // The field is rewritten whole, so no byte of an older, longer text survives behind the zero.
    std::memcpy(field, scratch, static_cast<std::size_t>(n));
}

void RaiseBlockFlag(std::uint8_t* flag) {
    RaiseFlag(*flag);
}

bool BlockRunning(const PluginInterfaceBlock* block) {
    return LoadShared(const_cast<PluginInterfaceBlock*>(block)->running) != 0;
}

std::int32_t BlockLoadLevel(const PluginInterfaceBlock* block) {
    return LoadShared(const_cast<PluginInterfaceBlock*>(block)->loadLevel);
}

void PluginPause(std::uint32_t milliseconds) {
    PlatformPause(milliseconds);
}
