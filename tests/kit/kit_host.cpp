// kit_host.cpp PROGRAM CYCLES: plays the host for a plugin built against the installed kit: a new
// block, errors and captions taken at once, the stop after that many cycles. Exit code 0 when
// the plugin stopped with state 7 and exit code 0 within the bounds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_host.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kit_host PROGRAM CYCLES\n");
        return 2;
    }
    const int cycles = std::atoi(argv[2]);
    HostBlock host(UniqueBlockName("kit"));
    if (!host.ok()) {
        std::fprintf(stderr, "kit_host: cannot create the block\n");
        return 2;
    }
    PluginInterfaceBlock& block = host.block();
    block = PluginInterfaceBlock{};
    block.loadLevel = 100;
    block.running = 1;
    StartedProgram program(argv[1], {host.name()});
    if (!program.started()) {
        std::fprintf(stderr, "kit_host: cannot start %s\n", argv[1]);
        return 2;
    }
    // Each cycle of the kind the kit's plugins run takes about 2 s at load level 100.
    const std::uint64_t limit = NowMs() + 5000u * static_cast<unsigned>(cycles) + 5000u;
    int errors = 0;
    while (Fresh(block.cycleCount) < cycles && NowMs() < limit) {
        if (Fresh(block.errorPending)) {
            block.errorPending = 0;
            ++errors;
        }
        if (Fresh(block.labelsChanged)) {
            block.labelsChanged = 0;
        }
        PauseMs(1);
    }
    block.running = 0;
    unsigned exitCode = 0;
    const bool ended = program.WaitForExit(10000, &exitCode);
    std::printf("kit_host: %d cycles, %d errors taken, state %d, %s %u\n", Fresh(block.cycleCount),
                errors, Fresh(block.state), ended ? "exit code" : "killed, exit code", exitCode);
    // The last cycle's error may rise after the host stopped looking.
    const bool good = Fresh(block.cycleCount) >= cycles && errors >= cycles - 1 &&
                      Fresh(block.state) == STATE_STOPPED && ended && exitCode == 0;
    return good ? 0 : 1;
}
