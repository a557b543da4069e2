// CTickTimer: the timer thread's periodic wait.
#include "player/transport/TickTimer.h"

bool CTickTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
    // Refuses a second start while the thread is still joinable, a zero or negative period, and an
    // empty callback, which Run would otherwise call every period.
    if (m_thread.joinable() || period.count() <= 0 || !tick) {
        return false;
    }
    m_tick = std::move(tick);
    {
        std::lock_guard lock(m_mutex);
        // Reset under the lock before the thread starts, so a timer that was killed can be started
        // again.
        m_bKill = false;
    }
    m_thread = std::thread([this, period] { Run(period); });
    return true;
}

void CTickTimer::Kill() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_bKill = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CTickTimer::Run(std::chrono::milliseconds period) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    std::unique_lock lock(m_mutex);
    // wait_until returns true only once m_bKill is set, which ends the loop. A timeout without a
    // kill returns false and fires one tick.
    while (!m_wake.wait_until(lock, next, [this] { return m_bKill; })) {
        // The lock is dropped for the tick so that Kill can set the flag meanwhile; the flag is
        // then seen at the next wait.
        lock.unlock();
        m_tick();
        lock.lock();
        next += period;
        const auto now = Clock::now();
        // With a 10 ms period, a tick due at 20 ms that ends at 35 ms makes the next one due at 45
        // ms rather than 30.
        if (next <= now) {
            // Overran: carry on from now rather than firing the missed ticks in a burst.
            next = now + period;
        }
    }
}
