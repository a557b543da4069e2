// CStereoStage: the per-setting render, the cross-fade and the final rounding.
#include "vocalremover/stage/StereoStage.h"

#include <algorithm>

namespace skellan {

namespace {

constexpr double kPercent = 0.01;  // as the filter: a multiply by the double nearest 0.01
constexpr double kSampleMax = 32767.0;
constexpr double kSampleMin = -32768.0;

inline int16_t SaturateAndTruncate(double v) {
    v = std::clamp(v, kSampleMin, kSampleMax);
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

}  // namespace

void CStereoStage::SetRate(int rate) {
    m_rate = rate;
    m_fadeFrames = std::max<size_t>(1, static_cast<size_t>(rate) * kFadeMs / 1000);
    Reset();
}

void CStereoStage::Reset() {
    m_fading = false;
    m_fadeDone = 0;
    m_current = Path{};
    m_previous = Path{};
    Begin(m_wanted);
    m_fading = false;
}

// Makes `settings` current and starts a fade from what was current. The crossover keeps
// its state when its frequency stays, so only what changed is faded.
void CStereoStage::Begin(const StageSettings& settings) {
    m_previous = m_current;
    Path next{settings, {}};
    if (settings.keepBassHz > 0) {
        if (m_previous.settings.keepBassHz == settings.keepBassHz)
            next.crossover = m_previous.crossover;
        else
            next.crossover = CCrossover(settings.keepBassHz, m_rate);
    }
    m_current = next;
    m_fading = true;
    m_fadeDone = 0;
}

void CStereoStage::Render(Path& path, const int16_t* orig, const int16_t* filtered, size_t frames,
                          const StageFilterValues& k, double* out) {
    const StageSettings& s = path.settings;
    const double gain = k.gain * kPercent;
    if (s.channel != EStageChannel::Both) {
        const size_t ch = s.channel == EStageChannel::Left ? 0 : 1;
        for (size_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = gain * orig[2 * i + ch];
        return;
    }
    const double level = std::clamp(k.level * kPercent, 0.0, 1.0);
    const bool monoSafe = s.output == EStageOutput::MonoSafe;
    const bool keepBass = s.keepBassHz > 0;
    for (size_t i = 0; i < frames; ++i) {
        double q[2] = {static_cast<double>(filtered[2 * i]),
                       static_cast<double>(filtered[2 * i + 1])};
        if (monoSafe)
            q[1] = level * q[0] + (1.0 - level) * q[1];
        if (keepBass) {
            // Low band of the original plus high band of q: the high band of q is its
            // all-pass minus its low band, and the two low bands are one filter of the
            // difference.
            const double diff[2] = {gain * orig[2 * i] - q[0], gain * orig[2 * i + 1] - q[1]};
            double low[2], all[2];
            path.crossover.Step(diff, q, low, all);
            out[2 * i] = all[0] + low[0];
            out[2 * i + 1] = all[1] + low[1];
        } else {
            out[2 * i] = q[0];
            out[2 * i + 1] = q[1];
        }
    }
}

void CStereoStage::Process(const int16_t* orig, int16_t* io, size_t frames,
                           const StageFilterValues& k) {
    size_t done = 0;
    while (done < frames) {
        if (!m_fading && !(m_wanted == m_current.settings))
            Begin(m_wanted);
        size_t n = std::min(frames - done, kBlockFrames);
        if (m_fading)
            n = std::min(n, m_fadeFrames - m_fadeDone);
        const int16_t* o = orig + 2 * done;
        int16_t* p = io + 2 * done;
        if (!m_fading && m_current.settings.IsPlain()) {
            done += n;  // the filter's output as it is
            continue;
        }
        Render(m_current, o, p, n, k, m_to.data());
        if (m_fading) {
            Render(m_previous, o, p, n, k, m_from.data());
            // The last frame of the fade is the new setting's own.
            const double step = 1.0 / static_cast<double>(m_fadeFrames);
            for (size_t i = 0; i < n; ++i) {
                const double w = static_cast<double>(m_fadeDone + i + 1) * step;
                for (size_t ch = 0; ch < 2; ++ch) {
                    double& v = m_to[2 * i + ch];
                    v = m_from[2 * i + ch] + w * (v - m_from[2 * i + ch]);
                }
            }
            m_fadeDone += n;
            if (m_fadeDone >= m_fadeFrames)
                m_fading = false;
        }
        for (size_t i = 0; i < 2 * n; ++i)
            p[i] = SaturateAndTruncate(m_to[i]);
        done += n;
    }
}

}  // namespace skellan
