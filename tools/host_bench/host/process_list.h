// process_list.h: the processes running now, each with its command line, as a user's tool finds
// them.
#pragma once

#include <string>
#include <vector>

struct RunningProcess {
    unsigned long id;
    std::string program;     // the executable's file name
    std::string commandLine; // empty when it could not be read
};

std::vector<RunningProcess> RunningProcesses();
