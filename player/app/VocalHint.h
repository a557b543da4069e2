// What the vocal remover's reading of a track says about removing its vocal.
#pragma once

namespace karaoke {

enum class EVocalHint {
    None,        // nothing to say (or too quiet to tell)
    Mono,        // both channels alike: centre removal takes everything
    OneChannel,  // the channels barely share anything: the vocal is likely on one of them
};

// Thresholds chosen on the remover's readings: a mono track reads 1 and 1, a two-channel
// multiplex track about 0 and one half; ordinary stereo mixes lie between.
inline constexpr double kMonoCorrelation = 0.97;
inline constexpr double kOneChannelCorrelation = 0.2;
inline constexpr double kQuietDb = -50.0;

EVocalHint VocalHintFor(double correlation, double centreShare, double rmsDb);

}  // namespace karaoke
