// process_cpu.h: the processor time that a program's processes have used: what tells a plugin that
// keeps the processor busy itself from one that waits on a busy machine.
#pragma once

#include <vector>

#include "rules/host_wakes.h"

// The processor time used so far by the processes of these ids (user and kernel, their ended
// threads included); `known` false when the system did not tell it.
CpuUse CpuUseOf(const std::vector<unsigned long>& ids);
