// CCrossover: a 4th-order Linkwitz-Riley crossover for interleaved stereo, in double.
#pragma once

#include <cstddef>

namespace skellan {

// One second-order section in transposed direct form II; the state is per channel.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The low band is a Butterworth low-pass applied twice; the high band is the same
// high-pass applied twice. Their sum is a second-order all-pass with the sections'
// denominator, so the two bands add back to a flat magnitude. The high band is had as
// all-pass minus low band: three sections per channel instead of four.
class CCrossover {
public:
    // A crossover at or above kMaxShare of the rate is held there; below 1 Hz at 1 Hz
    // (or lower, at rates where 1 Hz is already too high).
    static constexpr double kMaxShare = 0.45;

    CCrossover() = default;
    CCrossover(double frequency, double rate);

    double Frequency() const { return m_frequency; }
    // Silence in every section, as at the start of a stream.
    void Reset();

    // Advances one frame of both channels: the low band of `low` and the all-pass of
    // `all`, per channel. Inline: it is the inner loop of the element.
    void Step(const double low[2], const double all[2], double outLow[2], double outAll[2]) {
        for (int ch = 0; ch < 2; ++ch) {
            const double l1 = Run(m_low, m_lowState[0][ch], low[ch]);
            outLow[ch] = Run(m_low, m_lowState[1][ch], l1);
            outAll[ch] = Run(m_all, m_allState[ch], all[ch]);
        }
    }

    // The two bands of interleaved stereo, for measuring: the low band into `low`, the
    // high band into `high` (each 2 * frames values).
    void Split(const double* in, double* low, double* high, size_t frames);

private:
    struct State {
        double z1 = 0, z2 = 0;
    };
    static double Run(const Biquad& q, State& s, double x) {
        const double y = q.b0 * x + s.z1;
        s.z1 = q.b1 * x - q.a1 * y + s.z2;
        s.z2 = q.b2 * x - q.a2 * y;
        return y;
    }

    double m_frequency = 0;
    Biquad m_low;            // one Butterworth low-pass section, run twice
    Biquad m_all;            // the all-pass the two bands sum to
    State m_lowState[2][2];  // [section][channel]
    State m_allState[2];     // [channel]
};

}  // namespace skellan
