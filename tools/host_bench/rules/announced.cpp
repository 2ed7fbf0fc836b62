// announced.cpp: the five flags by name, and the fields each of them announces.
#include "rules/announced.h"

const BlockFlag BLOCK_FLAGS[BLOCK_FLAG_COUNT] = {
    {&PluginInterfaceBlock::labelsChanged, "labelsChanged"},
    {&PluginInterfaceBlock::errorPending, "errorPending"},
    {&PluginInterfaceBlock::stateChanged, "stateChanged"},
    {&PluginInterfaceBlock::user1ValueChanged, "user1ValueChanged"},
    {&PluginInterfaceBlock::user2ValueChanged, "user2ValueChanged"},
};

const AnnouncedField ANNOUNCED[ANNOUNCED_COUNT] = {
    {"testName", BY_LABELS, false, true},    {"stateText", BY_LABELS | BY_STATE, false, false},
    {"errorText", BY_ERROR, true, false},    {"errorCount", BY_ERROR, true, false},
    {"errorRaised", BY_ERROR, true, false},  {"writeLabel", BY_LABELS, false, true},
    {"readLabel", BY_LABELS, false, true},   {"verifyLabel", BY_LABELS, false, true},
    {"user1Active", BY_LABELS, false, true}, {"user1Label", BY_LABELS, false, true},
    {"user1Value", BY_USER1, false, false},  {"user2Active", BY_LABELS, false, true},
    {"user2Label", BY_LABELS, false, true},  {"user2Value", BY_USER2, false, false},
};

// Looked up once: the checks run at every look.
const BlockField& Announced(std::size_t i) {
    static const BlockField* const* fields = [] {
        static const BlockField* found[ANNOUNCED_COUNT];
        for (std::size_t f = 0; f < ANNOUNCED_COUNT; ++f) {
            found[f] = &FieldNamed(ANNOUNCED[f].field);
        }
        return found;
    }();
    return *fields[i];
}

int FlagIndex(FlagMember flag) {
    for (int i = 0; i < BLOCK_FLAG_COUNT; ++i) {
        if (BLOCK_FLAGS[i].member == flag) {
            return i;
        }
    }
    return 0;
}

std::string FlagNames(unsigned flags) {
    std::string names;
    for (int i = 0; i < BLOCK_FLAG_COUNT; ++i) {
        if (flags & (1u << i)) {
            names += (names.empty() ? "" : " or ") + std::string(BLOCK_FLAGS[i].name);
        }
    }
    return names;
}
