// Makes GLib's mutexes and condition variables visible to ThreadSanitizer.
//
// GLib locks GMutex and waits on GCond with futex system calls of its own, which
// ThreadSanitizer cannot see, so every hand-off GStreamer makes through them (a streaming
// task started or joined, a bus message posted) looks unordered to it, and our callbacks
// on GStreamer's threads race with everything. Linked into the test programs of a
// ThreadSanitizer build only: the calls other libraries make into GLib land here first,
// do the real work, and tell ThreadSanitizer the order (lock acquires what the last
// unlock of the same mutex released). GLib's calls to itself do not pass through here.
#include <cstdint>
#include <cstdlib>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

void* Real(const char* pszName) {
    // GLib is loaded by whoever calls into it; look it up there, never in this program.
    static void* s_pGLib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* pFunction = s_pGLib != nullptr ? dlsym(s_pGLib, pszName) : nullptr;
    if (pFunction == nullptr) {
        std::abort();
    }
    return pFunction;
}

template <typename Fn>
Fn RealFn(const char* pszName) {
    return reinterpret_cast<Fn>(Real(pszName));
}

}  // namespace

extern "C" {

void g_mutex_lock(void* pMutex) {
    static const auto real = RealFn<void (*)(void*)>("g_mutex_lock");
    real(pMutex);
    __tsan_acquire(pMutex);
}

int g_mutex_trylock(void* pMutex) {
    static const auto real = RealFn<int (*)(void*)>("g_mutex_trylock");
    const int bLocked = real(pMutex);
    if (bLocked) {
        __tsan_acquire(pMutex);
    }
    return bLocked;
}

void g_mutex_unlock(void* pMutex) {
    static const auto real = RealFn<void (*)(void*)>("g_mutex_unlock");
    __tsan_release(pMutex);
    real(pMutex);
}

// The wait unlocks the mutex and locks it again before it returns.
void g_cond_wait(void* pCond, void* pMutex) {
    static const auto real = RealFn<void (*)(void*, void*)>("g_cond_wait");
    __tsan_release(pMutex);
    real(pCond, pMutex);
    __tsan_acquire(pMutex);
}

int g_cond_wait_until(void* pCond, void* pMutex, int64_t nEndTime) {
    static const auto real = RealFn<int (*)(void*, void*, int64_t)>("g_cond_wait_until");
    __tsan_release(pMutex);
    const int bSignalled = real(pCond, pMutex, nEndTime);
    __tsan_acquire(pMutex);
    return bSignalled;
}

}  // extern "C"
