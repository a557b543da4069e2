// CCrossover: the section coefficients by the bilinear transform, and the band split.
#include "vocalremover/stage/Crossover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skellan {

CCrossover::CCrossover(double frequency, double rate) {
    const double highest = kMaxShare * rate;
    m_frequency = std::clamp(frequency, std::min(1.0, highest), highest);
    // Pre-warped so the bands cross at -6 dB exactly at the crossover frequency.
    const double k = std::tan(std::numbers::pi * m_frequency / rate);
    const double q = std::numbers::sqrt2 / 2;  // Butterworth
    const double norm = 1.0 / (1.0 + k / q + k * k);
    m_low.b0 = k * k * norm;
    m_low.b1 = 2.0 * m_low.b0;
    m_low.b2 = m_low.b0;
    m_low.a1 = 2.0 * (k * k - 1.0) * norm;
    m_low.a2 = (1.0 - k / q + k * k) * norm;
    // Squared low-pass plus squared high-pass is D(1/z)/D(z) for the sections' denominator
    // D: its numerator is the denominator reversed.
    m_all.b0 = m_low.a2;
    m_all.b1 = m_low.a1;
    m_all.b2 = 1.0;
    m_all.a1 = m_low.a1;
    m_all.a2 = m_low.a2;
}

void CCrossover::Reset() {
    for (auto& section : m_lowState) {
        for (State& state : section)
            state = State{};
    }
    for (State& state : m_allState)
        state = State{};
}

void CCrossover::Split(const double* in, double* low, double* high, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        double all[2];
        Step(in + 2 * i, in + 2 * i, low + 2 * i, all);
        high[2 * i] = all[0] - low[2 * i];
        high[2 * i + 1] = all[1] - low[2 * i + 1];
    }
}

}  // namespace skellan
