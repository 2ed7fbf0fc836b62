// block_look.cpp: how the bench reads a block that another process writes.
#include "rules/block_look.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// Reads the block while another process may be writing it. ConsistentLook repeats ReadOnce until
// two neighbouring reads agree, at most 64 times after the first; TailFault compares the bytes
// behind the record with an earlier copy.
constexpr int LOOK_ATTEMPTS = 64;

void ReadOnce(const PluginInterfaceBlock* shared, PluginInterfaceBlock* copy) {
    std::memcpy(copy, shared, sizeof *copy);
    // atomic_ref needs a non-const object, though the counters are only loaded here.
    auto* counters = const_cast<PluginInterfaceBlock*>(shared);
    copy->writeCount = std::atomic_ref<std::int64_t>(counters->writeCount).load();
    copy->readCount = std::atomic_ref<std::int64_t>(counters->readCount).load();
    copy->verifyCount = std::atomic_ref<std::int64_t>(counters->verifyCount).load();
}

} // namespace

void ConsistentLook(const PluginInterfaceBlock* shared, PluginInterfaceBlock* copy) {
    PluginInterfaceBlock again;
    ReadOnce(shared, copy);
    for (int attempt = 0; attempt < LOOK_ATTEMPTS; ++attempt) {
        ReadOnce(shared, &again);
        if (std::memcmp(copy, &again, sizeof again) == 0) {
            return;
        }
        *copy = again;
    }
}

long TailFault(const PluginInterfaceBlock* shared, const std::string& before) {
    // One comparison of the whole tail first: this runs at every look that changed.
    const char* tail = reinterpret_cast<const char*>(shared) + sizeof(PluginInterfaceBlock);
    // The length of `before` sets how far past the record is read, so that much must be mapped.
    if (std::memcmp(tail, before.data(), before.size()) == 0) {
        return -1;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (tail[i] != before[i]) {
            return static_cast<long>(sizeof(PluginInterfaceBlock) + i);
        }
    }
    // Reached only if the tail changed back between the two comparisons.
    return -1;
}

long TailLast(const PluginInterfaceBlock* shared, const std::string& before) {
    const char* tail = reinterpret_cast<const char*>(shared) + sizeof(PluginInterfaceBlock);
    if (std::memcmp(tail, before.data(), before.size()) == 0) {
        return -1;
    }
    for (std::size_t i = before.size(); i > 0; --i) {
        if (tail[i - 1] != before[i - 1]) {
            return static_cast<long>(sizeof(PluginInterfaceBlock) + i - 1);
        }
    }
    return -1;
}
