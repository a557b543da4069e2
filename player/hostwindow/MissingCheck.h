// CMissingCheck: looks for queued songs whose file is gone, on a worker thread with a
// rotation of its own (a drive unplugged may make each look take long), and hands the list
// to the UI thread as a queued call.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>

#include "host/RotationTypes.h"

class QObject;

class CMissingCheck {
public:
    using Done = std::function<void(std::vector<host::MissingSong>)>;

    // done is called on pReceiver's thread, unless pReceiver is gone by then.
    CMissingCheck(std::string strDb, QObject* pReceiver, Done done);
    // Waits for a look under way.
    ~CMissingCheck();
    CMissingCheck(const CMissingCheck&) = delete;
    CMissingCheck& operator=(const CMissingCheck&) = delete;

    // Starts a look, unless one is under way.
    void Start();
    bool IsRunning() const { return m_bRunning; }

private:
    std::string m_strDb;
    QPointer<QObject> m_pReceiver;
    Done m_done;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};
