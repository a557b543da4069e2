// The due rule counted: a first guess from 300 t, settled by the rule itself so that the
// count agrees with it where 300 t rounds.
#include "player/cdg/CdgTiming.h"

#include <cmath>
#include <limits>

int64_t CdgPacketsDueAt(double dSeconds) {
    if (!(dSeconds > 0)) {
        return 0;
    }
    // Beyond any track: no cast of a value too large for the count.
    constexpr double kNever = 0x1p62;
    const double dGuess = std::ceil(dSeconds * kCdgPacketsPerSecond);
    if (!(dGuess < kNever)) {
        return std::numeric_limits<int64_t>::max();
    }
    auto n = static_cast<int64_t>(dGuess);
    while (n > 0 && !IsCdgPacketDue(n - 1, dSeconds)) {
        --n;
    }
    while (IsCdgPacketDue(n, dSeconds)) {
        ++n;
    }
    return n;
}
