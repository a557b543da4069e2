// Counts each phone's requests in a sliding minute. Not thread-safe: the server's thread
// only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include <QString>

namespace requests {

class CRateLimiter {
public:
    CRateLimiter(int nPerWindow, int64_t nWindowMs)
        : m_nPerWindow(nPerWindow), m_nWindowMs(nWindowMs) {}

    // Counts one request of strPhone at nNowMs; false when it is past the limit (and then
    // it is not counted, so a phone that waits gets its turn back).
    bool Allow(const QString& strPhone, int64_t nNowMs);
    void SetLimit(int nPerWindow) { m_nPerWindow = nPerWindow; }

private:
    // Phones with nothing in the window are forgotten, so the map stays small.
    void ForgetIdle(int64_t nNowMs);

    int m_nPerWindow;
    int64_t m_nWindowMs;
    int64_t m_nLastSweepMs = 0;
    std::map<QString, std::deque<int64_t>> m_times;
};

}  // namespace requests
