// CStereoMeter: sums of squares and products, and the reading made from them.
#include "vocalremover/stage/StereoMeter.h"

#include <algorithm>
#include <cmath>

namespace skellan {

namespace {

constexpr double kFullScale = 32768.0;

}  // namespace

void CStereoMeter::SetWindow(size_t frames) {
    m_window = frames;
    Reset();
}

void CStereoMeter::Reset() {
    m_frames = 0;
    m_ll = m_rr = m_lr = 0;
}

size_t CStereoMeter::Add(const int16_t* frames, size_t count) {
    const size_t take = m_window > m_frames ? std::min(count, m_window - m_frames) : 0;
    // Integer sums per chunk are exact; a chunk of 2^15 frames cannot overflow int64
    // (each product is below 2^30).
    constexpr size_t kChunk = size_t{1} << 15;
    for (size_t start = 0; start < take; start += kChunk) {
        const size_t end = std::min(take, start + kChunk);
        int64_t ll = 0, rr = 0, lr = 0;
        for (size_t i = start; i < end; ++i) {
            const int32_t l = frames[2 * i];
            const int32_t r = frames[2 * i + 1];
            ll += l * l;
            rr += r * r;
            lr += l * r;
        }
        m_ll += static_cast<double>(ll);
        m_rr += static_cast<double>(rr);
        m_lr += static_cast<double>(lr);
    }
    m_frames += take;
    return take;
}

StereoReading CStereoMeter::TakeReading() {
    StereoReading reading;
    reading.frames = m_frames;
    const double power = m_ll + m_rr;
    if (m_ll > 0 && m_rr > 0)
        reading.correlation = std::clamp(m_lr / std::sqrt(m_ll * m_rr), -1.0, 1.0);
    if (power > 0) {
        // (L+R)^2 / 4 summed is (ll + rr + 2 lr) / 4; both parts together are (ll + rr) / 2.
        reading.centreShare = std::clamp((power + 2 * m_lr) / (2 * power), 0.0, 1.0);
        const double mean = power / (2.0 * static_cast<double>(m_frames));
        reading.rmsDb = 10.0 * std::log10(mean / (kFullScale * kFullScale));
    } else {
        reading.rmsDb = kSilenceDb;
    }
    Reset();
    return reading;
}

}  // namespace skellan
