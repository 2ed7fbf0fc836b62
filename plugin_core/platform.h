// platform.h: the few system calls the plugin core needs, implemented once per platform.
#pragma once

#include <cstddef>
#include <cstdint>

// PlatformMapping, the opened named region before and after it is mapped, is part of the
// public handle.
#include "cdx/plugin_interface.h"

// Opens the existing region of that name for reading and writing; creates nothing.
bool PlatformOpenMapping(const char* name, PlatformMapping* mapping);

// Maps the whole region; null on failure.
void* PlatformMapView(const PlatformMapping& mapping);

void PlatformUnmapView(void* view, const PlatformMapping& mapping);
void PlatformCloseMapping(const PlatformMapping& mapping);

// Pauses the calling thread for about that many milliseconds. Kept in a file of its own so that
// tests can link their own pause in its place.
void PlatformPause(std::uint32_t milliseconds);

// Formats `format`, which holds one "%d", with `value` into `buffer` of `size` bytes (at least
// 1). The text always ends with a zero byte; one that does not fit is cut to size - 1 characters.
// The system's own formatter does the work, so that a program does not carry one of its own.
void PlatformFormatCount(char* buffer, std::size_t size, const char* format, std::int32_t value);

using PlatformThreadRoutine = void (*)();

// Starts a detached thread running the routine; false when it could not be started.
bool PlatformStartThread(PlatformThreadRoutine routine);
