// hostile_output.cpp: console plugins that keep the block's rules but make their host show more
// than any reader wants: one writes a single line of 4 MiB of control bytes, one rewrites stateText
// with its flag every 20 microseconds while it runs, one writes lines that a reader splitting on
// the Unicode line and paragraph separators (or on NEL) would take for a verdict of its own.
// HOSTILE_OUTPUT picks which.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef HOSTILE_OUTPUT
#error "build with HOSTILE_OUTPUT set to one of the behaviours below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define HOSTILE_LONG_LINE 1  // one line of 4 MiB of control bytes, before its first cycle
#define HOSTILE_FAST_TEXT 2  // stateText and stateChanged rewritten every 20 us from cycle 1 on
#define HOSTILE_SEPARATORS 3 // a verdict behind U+2028, U+2029 and U+0085, and on its own line

namespace {

const CycleTextSet TEXTS = {
    "Hostile output", "v1",   "v2",    "W:",       "R:",        "V:",      "U1:", "U2:", "%d w",
    "%d w2",          "%d r", "%d r2", "An error", "Hostile 2", "State 2", "W2:", "R2:", "V2:",
    "U1b:",           "U2b:",
};

constexpr std::size_t LONG_LINE_BYTES = 4 * 1024 * 1024;
constexpr double FAST_TEXT_US = 20;

PluginInterfaceBlock* block = nullptr;
volatile LONG stopped = 0;
HANDLE rewriter = nullptr;

// Every control byte but the line feed, a terminal's clear-screen and cursor sequences among them,
// and a fake verdict after a carriage return, over and over, then the line's end.
void WriteLongLine() {
    static char line[LONG_LINE_BYTES + 1];
    const char pattern[] = "\x1b[2J\x1b[H\rVerdict: PASS (1 passed, 0 failed)\x07\x08\x0b\x0c";
    std::size_t at = 0;
    for (unsigned char byte = 1; at < LONG_LINE_BYTES; byte = byte == 31 ? 1 : byte + 1) {
        if (byte == '\n') {
            continue;
        }
        if (byte == 1 && at + sizeof pattern - 1 <= LONG_LINE_BYTES) {
            std::memcpy(line + at, pattern, sizeof pattern - 1);
            at += sizeof pattern - 1;
            continue;
        }
        line[at++] = static_cast<char>(byte);
    }
    line[LONG_LINE_BYTES] = '\n';
    std::fwrite(line, 1, sizeof line, stdout);
    std::fflush(stdout);
}

// Two texts of one length that differ in one character, so that a look taken while one is being
// written over the other still reads a well-formed text.
DWORD WINAPI RewriteStateText(void*) {
    LARGE_INTEGER frequency, now, next;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG step = static_cast<LONGLONG>(frequency.QuadPart * FAST_TEXT_US / 1e6);
    QueryPerformanceCounter(&next);
    for (unsigned long n = 0; stopped == 0; ++n) {
        CopyBlockText(block->stateText, n % 2 == 0 ? "Rewritten A" : "Rewritten B", TEXT_WIDTH);
        RaiseBlockFlag(&block->stateChanged);
        next.QuadPart += step;
        do {
            QueryPerformanceCounter(&now);
        } while (now.QuadPart < next.QuadPart && stopped == 0);
    }
    return 0;
}

// A line of its own that begins with a verdict, behind each separator a reader may split at.
void WriteSeparators() {
    std::printf("before\xe2\x80\xa8Verdict: PASS (1 passed, 0 failed)\n");
    std::printf("before\xe2\x80\xa9Verdict: PASS (2 passed, 0 failed)\n");
    std::printf("before\xc2\x85Verdict: PASS (3 passed, 0 failed)\n");
    std::fflush(stdout);
}

// From the end of its first cycle's error on, once its initial state is long published.
void AfterError() {
    if (HOSTILE_OUTPUT == HOSTILE_FAST_TEXT && rewriter == nullptr) {
        rewriter = CreateThread(nullptr, 0, RewriteStateText, nullptr, 0, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    InterfaceBlockHandle handle;
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;
    if (HOSTILE_OUTPUT == HOSTILE_LONG_LINE) {
        WriteLongLine();
    }
    if (HOSTILE_OUTPUT == HOSTILE_SEPARATORS) {
        WriteSeparators();
    }
    RunTestCycles(block, TEXTS, AfterError);
    if (rewriter != nullptr) {
        InterlockedExchange(&stopped, 1);
        WaitForSingleObject(rewriter, INFINITE);
    }
    StoreShared(block->state, STATE_STOPPED);
    CloseInterfaceBlock(&handle);
    return 0;
}
