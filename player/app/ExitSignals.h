// CExitSignals: SIGTERM, SIGHUP and SIGINT (a logout, a service manager, Ctrl+C in the
// terminal) end the player the way its Close button does, on the UI thread.
#pragma once

#include <functional>

class QSocketNotifier;

// While the object lives, each of the three signals calls onSignal on the thread that made
// the object, from its event loop; the handler itself only writes to a pipe. A second
// signal of the same kind ends the process at once, should the first not be heeded.
// One object at a time.
class CExitSignals {
public:
    explicit CExitSignals(std::function<void(int nSignal)> onSignal);
    ~CExitSignals();
    CExitSignals(const CExitSignals&) = delete;
    CExitSignals& operator=(const CExitSignals&) = delete;

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
};
