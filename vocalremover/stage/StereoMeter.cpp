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

namespace {

struct Sums {
    int64_t ll = 0, rr = 0, lr = 0;
};

// Exact integer sums: each product is at most 2^30, summed in 64 bits. The loop is
// vectorised (see CMakeLists.txt); an AVX2 copy is chosen where the CPU has it.
inline Sums SumFrames(const int16_t* frames, size_t count) {
    Sums sums;
    for (size_t i = 0; i < count; ++i) {
        const int32_t l = frames[2 * i];
        const int32_t r = frames[2 * i + 1];
        sums.ll += l * l;
        sums.rr += r * r;
        sums.lr += l * r;
    }
    return sums;
}

Sums SumFramesDefault(const int16_t* frames, size_t count) {
    return SumFrames(frames, count);
}

__attribute__((target("avx2"))) Sums SumFramesAvx2(const int16_t* frames, size_t count) {
    return SumFrames(frames, count);
}

Sums SumChunk(const int16_t* frames, size_t count) {
    static const auto sum = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? SumFramesAvx2 : SumFramesDefault;
    }();
    return sum(frames, count);
}

}  // namespace

size_t CStereoMeter::Add(const int16_t* frames, size_t count) {
    const size_t take = m_window > m_frames ? std::min(count, m_window - m_frames) : 0;
    // Exact below 2^33 frames at full scale; the sums are kept in double between calls.
    const Sums sums = SumChunk(frames, take);
    m_ll += static_cast<double>(sums.ll);
    m_rr += static_cast<double>(sums.rr);
    m_lr += static_cast<double>(sums.lr);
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
