// block_directory.h: the interface blocks that exist now, found through the system's directory
// of named objects, each with the processes that hold it: those whose command line names it.
#pragma once

#include <string>
#include <vector>

#include "host/process_list.h"

struct FoundBlock {
    std::string name;
    std::vector<RunningProcess> holders;
};

// Every named region whose name begins with the block prefix. Where the system's directory
// cannot be read, the names are taken from the command lines of the running processes.
std::vector<FoundBlock> FindBlocks();
