// Additive and noise synthesis for the demo's lead, pad, bass and drums; WAV output.
#include "tools/musicgen/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <sndfile.h>

namespace musicgen {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Harmonics are cut at 45% of the sample rate, below the Nyquist limit of half the rate, so none
// fold back as audible aliases.
constexpr double kNyquistGuard = 0.45;  // harmonics stay below this share of the rate
// Notes use MIDI numbering: 69 is A4 at 440 Hz, and each step is one semitone.
constexpr int kA4Note = 69;
constexpr double kA4Frequency = 440.0;

// Attack, decay to a sustain level, release after the note's length.
double Envelope(double t, double dLength, double dAttack, double dDecay, double dSustain,
                double dRelease) {
    // The level rises linearly from 0 to 1 over dAttack, then falls linearly to dSustain over
    // dDecay, then holds. For attack 0.03, decay 0.1 and sustain 0.8, t = 0.08 gives 1 − 0.2 ×
    // 0.05 / 0.1 = 0.9.
    double level = 0.0;
    if (t < dAttack) {
        level = t / dAttack;
    } else if (t < dAttack + dDecay) {
        level = 1.0 - (1.0 - dSustain) * (t - dAttack) / dDecay;
    } else {
        level = dSustain;
    }
    // Past the note's length, whatever level was reached is scaled toward 0 over dRelease: halfway
    // through the release it is halved. The max keeps it at 0 afterwards instead of going
    // negative.
    if (t > dLength) {
        level *= std::max(0.0, 1.0 - (t - dLength) / dRelease);
    }
    return level;
}

}  // namespace

// Both channels start silent and are sized for the whole song.
Synth::Synth(double dSeconds)
    : m_left(static_cast<size_t>(dSeconds * kSampleRate), 0.0f),
      m_right(static_cast<size_t>(dSeconds * kSampleRate), 0.0f) {}

double Synth::NoteFrequency(int nNote) {
    // Each semitone multiplies the frequency by 2^(1/12). Note 81 gives 880 Hz, and note 60 gives
    // 440 × 2^(−0.75) ≈ 261.6 Hz.
    return kA4Frequency * std::pow(2.0, (nNote - kA4Note) / 12.0);
}

void Synth::Add(size_t nFrame, double dSample, double dPan) {
    // Sounds that run past the buffer's end are dropped frame by frame, so callers need not trim
    // them.
    if (nFrame >= m_left.size()) {
        return;
    }
    // Constant-power pan.
    const double angle = (std::clamp(dPan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
    m_left[nFrame] += static_cast<float>(dSample * std::cos(angle));
    m_right[nFrame] += static_cast<float>(dSample * std::sin(angle));
}

double Synth::Noise() {
    // xorshift32: cheap, and repeatable.
    m_nNoiseState ^= m_nNoiseState << 13;
    m_nNoiseState ^= m_nNoiseState >> 17;
    m_nNoiseState ^= m_nNoiseState << 5;
    // For a 32-bit state, dividing by 2^31 gives [0, 2), which is shifted to [−1, 1).
    return static_cast<double>(m_nNoiseState) / 2147483648.0 - 1.0;
}

void Synth::Lead(double dStart, double dLength, int nNote, double dLevel) {
    // A voice-like tone: falling harmonics with a lift around 1 kHz, and a vibrato that
    // sets in after the onset.
    const double f0 = NoteFrequency(nNote);
    const double dRelease = 0.12;
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    // The frame count includes the release, so the envelope's fade-out is rendered instead of cut
    // off.
    const auto nFrames = static_cast<size_t>((dLength + dRelease) * kSampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Vibrato depth is 0 for the first 0.15 s, then grows linearly to 0.6% of the pitch by
        // 0.45 s. At t = 0.3 it is 0.003.
        const double depth = std::min(1.0, std::max(0.0, (t - 0.15) / 0.3)) * 0.006;
        const double f = f0 * (1.0 + depth * std::sin(kTwoPi * 5.5 * t));
        // Phase is summed frame by frame because the frequency changes. Computing sin(2πft) with a
        // varying f would make the waveform jump.
        phase += kTwoPi * f / kSampleRate;
        double sample = 0.0;
        // There are at most 12 harmonics, each weighted 1/h. The loop stops at the first harmonic
        // that reaches the guard.
        for (int h = 1; h <= 12 && h * f < kNyquistGuard * kSampleRate; ++h) {
            // A Gaussian bump centred on 1 kHz, 500 Hz wide: a harmonic at 1000 Hz is weighted
            // 2.5, and one at 1500 Hz about 1.55.
            const double formant = 1.0 + 1.5 * std::exp(-std::pow((h * f - 1000.0) / 500.0, 2));
            sample += formant / h * std::sin(h * phase);
        }
        const double env = Envelope(t, dLength, 0.03, 0.1, 0.8, dRelease);
        Add(nFirst + i, 0.25 * dLevel * env * sample, 0.0);
    }
}

void Synth::Pad(double dStart, double dLength, int nNote, double dPan, double dLevel) {
    // Two slightly detuned saw-like tones, soft attack, few harmonics.
    const double f0 = NoteFrequency(nNote);
    const double dRelease = 0.4;
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    const auto nFrames = static_cast<size_t>((dLength + dRelease) * kSampleRate);
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double sample = 0.0;
        // The two copies sit 0.3% either side of the pitch and beat against each other. At 220 Hz
        // they are about 1.32 Hz apart.
        for (const double detune : {0.997, 1.003}) {
            const double f = f0 * detune;
            for (int h = 1; h <= 6 && h * f < kNyquistGuard * kSampleRate; ++h) {
                // Weights fall with the square of the harmonic number, so upper harmonics fade
                // fast. The pitch is fixed here, so the phase is taken straight from t.
                sample += std::sin(kTwoPi * h * f * t) / (h * h);
            }
        }
        const double env = Envelope(t, dLength, 0.25, 0.3, 0.7, dRelease);
        Add(nFirst + i, 0.08 * dLevel * env * sample, dPan);
    }
}

void Synth::Bass(double dStart, double dLength, int nNote, double dLevel) {
    const double f = NoteFrequency(nNote);
    const double dRelease = 0.06;
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    const auto nFrames = static_cast<size_t>((dLength + dRelease) * kSampleRate);
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // This is the fundamental with its second and third harmonics at 0.3 and 0.1 of its
        // strength.
        const double sample = std::sin(kTwoPi * f * t) + 0.3 * std::sin(kTwoPi * 2 * f * t) +
                              0.1 * std::sin(kTwoPi * 3 * f * t);
        const double env = Envelope(t, dLength, 0.005, 0.2, 0.6, dRelease);
        Add(nFirst + i, 0.35 * dLevel * env * sample, 0.0);
    }
}

void Synth::Kick(double dStart, double dLevel) {
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    const auto nFrames = static_cast<size_t>(0.35 * kSampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // The sweep starts at 155 Hz and falls toward 45 Hz. By 0.1 s it is about 50.5 Hz, so the
        // phase is accumulated.
        const double f = 45.0 + 110.0 * std::exp(-t * 30.0);  // a quick downward sweep
        phase += kTwoPi * f / kSampleRate;
        // The amplitude decays as e^(−9t). At the sound's end, 0.35 s, it is about 0.043.
        Add(nFirst + i, 0.7 * dLevel * std::exp(-t * 9.0) * std::sin(phase), 0.0);
    }
}

void Synth::Snare(double dStart, double dPan, double dLevel) {
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    const auto nFrames = static_cast<size_t>(0.25 * kSampleRate);
    double lowPassed = 0.0;
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double noise = Noise();
        // This is a one-pole low-pass: each step moves halfway from the last output toward the new
        // noise sample, softening the highest frequencies.
        lowPassed += 0.5 * (noise - lowPassed);
        const double body = std::sin(kTwoPi * 190.0 * t) * std::exp(-t * 25.0);
        const double sample = 0.6 * lowPassed * std::exp(-t * 18.0) + 0.5 * body;
        Add(nFirst + i, 0.45 * dLevel * sample, dPan);
    }
}

void Synth::HiHat(double dStart, double dPan, double dLevel) {
    const auto nFirst = static_cast<size_t>(dStart * kSampleRate);
    const auto nFrames = static_cast<size_t>(0.06 * kSampleRate);
    double previous = 0.0;
    for (size_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double noise = Noise();
        // The difference between successive noise samples acts as a simple high-pass.
        const double highPassed = noise - previous;  // keep the hiss, lose the rumble
        previous = noise;
        // e^(−70t) is about 0.015 by 0.06 s, so the hit is a short tick.
        Add(nFirst + i, 0.12 * dLevel * highPassed * std::exp(-t * 70.0), dPan);
    }
}

void Synth::Normalise(double dPeak) {
    // The highest absolute sample across both channels is found, and both are scaled by one factor
    // so that it equals dPeak, which keeps the stereo balance. A peak of 2.0 with dPeak 0.89 gives
    // a scale of 0.445.
    float peak = 0.0f;
    for (size_t i = 0; i < m_left.size(); ++i) {
        peak = std::max({peak, std::fabs(m_left[i]), std::fabs(m_right[i])});
    }
    // A silent buffer is left as is, since scaling it would divide by zero.
    if (peak <= 0.0f) {
        return;
    }
    const auto scale = static_cast<float>(dPeak / peak);
    for (size_t i = 0; i < m_left.size(); ++i) {
        m_left[i] *= scale;
        m_right[i] *= scale;
    }
}

bool Synth::WriteWav(const std::string& path, std::string& error) const {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* pFile = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!pFile) {
        error = sf_strerror(nullptr);
        return false;
    }
    // Floats outside [−1, 1] are clipped when they become 16-bit samples, instead of wrapping
    // around.
    sf_command(pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // sf_writef_float takes frames with the channels interleaved: left, right, left, right.
    std::vector<float> interleaved(2 * m_left.size());
    for (size_t i = 0; i < m_left.size(); ++i) {
        interleaved[2 * i] = m_left[i];
        interleaved[2 * i + 1] = m_right[i];
    }
    const auto nFrames = static_cast<sf_count_t>(m_left.size());
    // A short write counts as failure.
    const bool bWritten = sf_writef_float(pFile, interleaved.data(), nFrames) == nFrames;
    if (!bWritten) {
        error = sf_strerror(pFile);
    }
    // The file is always closed. A close error is only reported when the write itself succeeded,
    // so it never replaces the write's own message.
    if (sf_close(pFile) != 0 && bWritten) {
        error = "it cannot be closed";
        return false;
    }
    return bWritten;
}

}  // namespace musicgen
