// The registry of open parts is a fixed table of atomic pointers, so that a signal handler
// on any thread can take and remove them without a lock or an allocation.
#include "tools/output/PartSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace output {

namespace {

// More parts than this at once wait for the next run's sweep; the tools hold one or two.
constexpr int kSlots = 16;

std::atomic<char*> g_slots[kSlots];
using SignalHook = void (*)(int);
std::atomic<SignalHook> g_onSignal{nullptr};
static_assert(std::atomic<char*>::is_always_lock_free, "the handler needs lock-free slots");
static_assert(std::atomic<SignalHook>::is_always_lock_free, "the handler needs a lock-free hook");

// Whoever takes a path out of its slot owns it; the handler never frees one, since free is
// not safe in a handler, and the process ends or stops its work soon after.
void RemoveAllParts() {
    for (std::atomic<char*>& slot : g_slots) {
        if (char* pszPath = slot.exchange(nullptr)) {
            ::unlink(pszPath);
        }
    }
}

extern "C" void OnEndingSignal(int nSignal) {
    const int nSavedErrno = errno;
    RemoveAllParts();
    if (const SignalHook onSignal = g_onSignal.load()) {
        onSignal(nSignal);
        errno = nSavedErrno;
        return;
    }
    // The handler was reset on entry: raised again, the signal ends the process once this
    // handler returns.
    ::raise(nSignal);
    errno = nSavedErrno;
}

void Install() {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(nSignal, &action, nullptr);
    }
}

}  // namespace

void RemovePartsOnSignals() {
    g_onSignal.store(nullptr);
    Install();
}

void RemovePartsOnSignals(void (*onSignal)(int nSignal)) {
    g_onSignal.store(onSignal);
    Install();
}

int RegisterPart(const char* pszPath) {
    char* pszCopy = ::strdup(pszPath);
    if (pszCopy == nullptr) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        char* pszExpected = nullptr;
        if (g_slots[i].compare_exchange_strong(pszExpected, pszCopy)) {
            return i;
        }
    }
    std::free(pszCopy);
    return -1;
}

void UnregisterPart(int nSlot) {
    if (nSlot >= 0 && nSlot < kSlots) {
        std::free(g_slots[nSlot].exchange(nullptr));
    }
}

}  // namespace output
