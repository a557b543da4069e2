// The sliding-window count behind 429.
#include "requests/RateLimiter.h"

namespace requests {

// Times at or before one window ago are dropped first. With 3 per 60000 ms and requests at 0, 10
// and 20 s, a fourth at 59 s is refused; one at 60 s is allowed, as the one at 0 has just left.
bool CRateLimiter::Allow(const QString& strPhone, int64_t nNowMs) {
    ForgetIdle(nNowMs);
    std::deque<int64_t>& times = m_times[strPhone];
    while (!times.empty() && times.front() <= nNowMs - m_nWindowMs) {
        times.pop_front();
    }
    if (static_cast<int64_t>(times.size()) >= m_nPerWindow) {
        return false;
    }
    times.push_back(nNowMs);
    return true;
}

void CRateLimiter::ForgetIdle(int64_t nNowMs) {
    // Sweeps at most once per window length. A phone's entry goes once its newest time has left
    // the window.
    if (nNowMs - m_nLastSweepMs < m_nWindowMs) {
        return;
    }
    m_nLastSweepMs = nNowMs;
    std::erase_if(m_times, [&](const auto& entry) {
        return entry.second.empty() || entry.second.back() <= nNowMs - m_nWindowMs;
    });
}

}  // namespace requests
