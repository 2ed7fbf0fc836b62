// test_host_common.cpp: the parts of the test host that need no system calls.
#include "test_host.h"

#include <cstring>

std::string BlockText(const char* field, int width) {
    char copy[128] = {};
    for (int i = 0; i < width; ++i) {
        copy[i] = Fresh(field[i]);
    }
    return std::string(copy, strnlen(copy, static_cast<std::size_t>(width)));
}
