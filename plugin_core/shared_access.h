// shared_access.h: loads and stores of block fields that another process reads and writes.
#pragma once

#include <atomic>
#include <cstdint>

// Every access goes to memory: the host changes the block behind the compiler's back, and a
// value read before a pause must never stand for one read after it. Data is stored relaxed; a
// flag that announces data is stored with release ordering after it, so no reader sees the flag
// before the data. A 64-bit counter is stored in one access, so a 32-bit reader never sees a
// half-carried value.

static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);

template <typename T> inline T LoadShared(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

template <typename T> inline void StoreShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// Sets a change flag after the data it announces.
inline void RaiseFlag(std::uint8_t& flag) {
    std::atomic_ref<std::uint8_t>(flag).store(1, std::memory_order_release);
}

// Adds one with carry into the upper half, stored in one 64-bit access; returns the new value.
inline std::int64_t AdvanceCounter(std::int64_t& counter) {
    const auto next =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(LoadShared(counter)) + 1u);
    StoreShared(counter, next);
    return next;
}

inline std::int32_t AdvanceCount(std::int32_t& count) {
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadShared(count)) + 1u);
    StoreShared(count, next);
    return next;
}
