// poison.h: the pattern a host bench fills a block with before a plugin starts, so that what the
// plugin never wrote, and every write where it must not write, shows.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte that no sound plugin writes: every byte the plugin writes at its start, every gap and the
// region's tail past the record hold it before the start of a poisoned run.
constexpr unsigned char POISON_BYTE = 0xA5;
constexpr std::uint32_t POISON_INT32 = 0xA5A5A5A5u;
constexpr std::uint64_t POISON_INT64 = 0xA5A5A5A5A5A5A5A5ull;
// A poisoned region is larger than the record, so that a write past its end shows.
constexpr std::size_t POISONED_REGION_SIZE = 4096;
