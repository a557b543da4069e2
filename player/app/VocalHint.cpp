// The hint from a reading: mono, one channel, or nothing to say.
#include "player/app/VocalHint.h"

#include <cmath>

namespace karaoke {

EVocalHint VocalHintFor(double correlation, double centreShare, double rmsDb) {
    if (!(rmsDb > kQuietDb) || !std::isfinite(correlation) || !std::isfinite(centreShare)) {
        return EVocalHint::None;  // silence or an intro: the numbers mean nothing
    }
    if (correlation >= kMonoCorrelation) {
        return EVocalHint::Mono;
    }
    // Unrelated channels also put half of the energy in the centre; anti-phase ones do not.
    if (std::abs(correlation) <= kOneChannelCorrelation && std::abs(centreShare - 0.5) <= 0.1) {
        return EVocalHint::OneChannel;
    }
    return EVocalHint::None;
}

}  // namespace karaoke
