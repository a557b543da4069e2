// CStereoMeter: left-right correlation and the centre's share of the energy, per window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skellan {

// What one window of stereo audio says about how well centre removal can work.
struct StereoReading {
    // Pearson correlation of left and right about zero: 1 mono, -1 anti-phase, near 0
    // unrelated channels (or one silent channel). 0 when a channel is silent.
    double correlation = 0;
    // Energy of (L+R)/2 over that of (L+R)/2 plus (L-R)/2: 1 all centre, 0 all sides,
    // 0.5 unrelated channels. 0 in silence.
    double centreShare = 0;
    // Mean power of both channels in dB relative to full scale; kSilenceDb in silence.
    double rmsDb = 0;
    size_t frames = 0;
};

// Accumulates frames of interleaved int16 stereo; every `window` frames a reading is due.
// Streaming thread only.
class CStereoMeter {
public:
    static constexpr double kSilenceDb = -200.0;

    void SetWindow(size_t frames);
    void Reset();

    // Adds up to the frames left in the window and returns how many were taken; when the
    // window is then full, ReadingDue() is true until TakeReading().
    size_t Add(const int16_t* frames, size_t count);
    bool ReadingDue() const { return m_window > 0 && m_frames >= m_window; }
    // The reading of the frames added since the last one; starts a new window.
    StereoReading TakeReading();

private:
    size_t m_window = 0;
    size_t m_frames = 0;
    double m_ll = 0, m_rr = 0, m_lr = 0;
};

}  // namespace skellan
