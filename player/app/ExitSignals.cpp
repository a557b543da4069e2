// CExitSignals: the self-pipe between the signal handler and the event loop.
#include "player/app/ExitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler reads this write end; -1 means no object is live, and then a signal writes nothing.
std::atomic<int> g_nWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free int");

extern "C" void OnExitSignal(int nSignal) {
    // write may change errno, and the code the signal interrupted may be about to read it, so it
    // is put back.
    const int nSavedErrno = errno;
    const int fd = g_nWriteFd.load();
    if (fd >= 0) {
        // The signal number travels as the one byte that OnReadable passes to onSignal.
        const auto byte = static_cast<unsigned char>(nSignal);
        (void)!::write(fd, &byte, 1);
    }
    errno = nSavedErrno;
}

}  // namespace

CExitSignals::CExitSignals(std::function<void(int nSignal)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    // Non-blocking: a full pipe makes the handler's write fail instead of hanging, and the read
    // loop stops once the pipe is empty.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;  // the signals keep their default: they end the process
    }
    g_nWriteFd.store(m_pipe[1]);
    m_pNotifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND returns each signal to its default after its first delivery, so a second one
    // ends the process; SA_RESTART resumes calls the handler interrupted.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int nSignal : kSignals) {
        sigaction(nSignal, &action, nullptr);
    }
}

CExitSignals::~CExitSignals() {
    for (int nSignal : kSignals) {
        std::signal(nSignal, SIG_DFL);
    }
    // The handlers and the fd are reset before the pipe closes, so no late signal writes to a
    // closed or reused descriptor.
    g_nWriteFd.store(-1);
    delete m_pNotifier;
    for (int fd : m_pipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CExitSignals::OnReadable() {
    unsigned char byte = 0;
    // Drains every byte: several signals may arrive before the notifier fires once.
    while (::read(m_pipe[0], &byte, 1) == 1) {
        if (m_onSignal) {
            m_onSignal(byte);
        }
    }
}
