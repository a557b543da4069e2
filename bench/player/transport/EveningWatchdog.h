// CWatchdog: notices a call into the player that does not return (a deadlock), so that the
// evening reports it and what it measured until then instead of hanging for good.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace evening {

class CWatchdog {
public:
    // onHang runs on the watchdog's thread once a call has run longer than limit; it is given
    // the call's name and its track (from 0), and should end the process.
    CWatchdog(std::chrono::milliseconds limit, std::function<void(const char*, int)> onHang)
        : m_limit(limit), m_onHang(std::move(onHang)), m_thread([this] { Run(); }) {}
    ~CWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    // A call named szName (a string literal) on track nTrack begins; Leave when it returned.
    void Enter(const char* szName, int nTrack) {
        m_nTrack = nTrack;
        m_szName = szName;
        m_nSince = Now();
    }
    void Leave() { m_nSince = 0; }

private:
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bStop; })) {
            const int64_t nSince = m_nSince;
            if (nSince != 0 && Now() - nSince > m_limit.count()) {
                m_onHang(m_szName.load(), m_nTrack.load());
                return;
            }
        }
    }

    const std::chrono::milliseconds m_limit;
    const std::function<void(const char*, int)> m_onHang;
    std::atomic<int64_t> m_nSince{0};  // ms on the steady clock; 0: no call running
    std::atomic<const char*> m_szName{""};
    std::atomic<int> m_nTrack{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;  // guarded by m_mutex
    std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace evening
