// CStereoStage: what the element does after the filter: keep the bass, mono-safe output,
// one channel on both sides, and the cross-fade between settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vocalremover/stage/Crossover.h"

namespace skellan {

enum class EStageOutput { Stereo, MonoSafe };
enum class EStageChannel { Both, Left, Right };

struct StageSettings {
    int keepBassHz = 0;  // 0: off
    EStageOutput output = EStageOutput::Stereo;
    EStageChannel channel = EStageChannel::Both;

    bool operator==(const StageSettings&) const = default;
    // The filter's output as it is.
    bool IsPlain() const {
        return keepBassHz <= 0 && output == EStageOutput::Stereo && channel == EStageChannel::Both;
    }
};

// The filter's level and gain in percent, as its interface gives them.
struct StageFilterValues {
    int32_t level = 100;
    int32_t gain = 100;
};

// Works on interleaved int16 stereo: `orig` the frames as they came, `io` the same frames
// after the filter, rewritten with the result. New paths round as the filter does
// (saturate, then truncate toward zero).
//  - channel left/right: that channel of `orig` times the gain, on both sides;
//  - mono-safe: the right side becomes level * left + (1 - level) * right of the filter's
//    output (level held to 0..1), so at full removal both sides carry the same music
//    where stereo output carries it in anti-phase;
//  - keep-bass: the crossover's low band of `orig` times the gain plus the high band of
//    the filter's output (after mono-safe).
// A change of settings cross-fades linearly over FadeFrames(); a change asked for during
// a fade waits for its end (the latest asked for wins), so the output never jumps.
// Streaming thread only.
class CStereoStage {
public:
    static constexpr int kFadeMs = 20;

    // A new stream at this rate: no fade, filters silent, the wanted settings current.
    void SetRate(int rate);
    // Forgets filter states and any fade (after a flush); the wanted settings current.
    void Reset();
    size_t FadeFrames() const { return m_fadeFrames; }

    void Want(const StageSettings& settings) { m_wanted = settings; }
    // True when `io` needs nothing but the filter: plain settings, nothing fading or due.
    bool IsPlain() const { return !m_fading && m_current.settings.IsPlain() && m_wanted.IsPlain(); }

    void Process(const int16_t* orig, int16_t* io, size_t frames, const StageFilterValues& k);

private:
    static constexpr size_t kBlockFrames = 512;  // scratch size: bounded, no allocation

    struct Path {
        StageSettings settings;
        CCrossover crossover;
    };
    void Begin(const StageSettings& settings);
    void Render(Path& path, const int16_t* orig, const int16_t* filtered, size_t frames,
                const StageFilterValues& k, double* out);

    double m_rate = 0;
    size_t m_fadeFrames = 1;
    StageSettings m_wanted;
    Path m_current;
    Path m_previous;  // valid while fading
    bool m_fading = false;
    size_t m_fadeDone = 0;
    std::array<double, 2 * kBlockFrames> m_from{};
    std::array<double, 2 * kBlockFrames> m_to{};
};

}  // namespace skellan
