// section_holders.h: who else holds a section (a named region): the count of its handles that
// the system keeps, and, where the system lists the handles of every process, the processes that
// hold one. A process that keeps only a view of it, its handle closed, is in neither.
#pragma once

#include <windows.h>

#include <vector>

#include "host/process_family.h"

// How many handles to the section there are besides the caller's `section`; -1 when the system
// does not say.
long OtherHandleCount(HANDLE section);

// The processes besides the caller's own that hold a handle to the same section (told by its
// name), each with its program's name; empty when the system does not list them. `end`: each is
// ended as it is found.
std::vector<StartedProcess> OtherHolders(HANDLE section, bool end);
