// thread_posix.cpp: a detached thread running the routine.
#include <pthread.h>

#include "../platform.h"

namespace {

// A pthread entry takes and returns a void pointer, so the routine's address travels as the
// parameter and is cast back here before the call.
void* ThreadEntry(void* parameter) {
    reinterpret_cast<PlatformThreadRoutine>(parameter)();
    return nullptr;
}

} // namespace

bool PlatformStartThread(PlatformThreadRoutine routine) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ThreadEntry, reinterpret_cast<void*>(routine)) != 0) {
        return false;
    }
    pthread_detach(thread);
    return true;
}
