// The hint drawn from the vocal remover's reading of a track.
#include <limits>

#include <gtest/gtest.h>

#include "player/app/VocalHint.h"

namespace {

using karaoke::EVocalHint;

// One reading from the remover, with the hint it should give; pszName also becomes the generated
// test's name.
struct HintCase {
    const char* pszName;
    double correlation, centreShare, rmsDb;
    EVocalHint expected;
};

// Parameterised over HintCase, so each reading runs as its own named test.
class VocalHint : public ::testing::TestWithParam<HintCase> {};

// Each case makes a single VocalHintFor call with the three readings and compares the hint.
TEST_P(VocalHint, FollowsTheReading) {
    const HintCase& c = GetParam();
    EXPECT_EQ(karaoke::VocalHintFor(c.correlation, c.centreShare, c.rmsDb), c.expected);
}

// The NaN cases expect no hint, whether the NaN sits in the correlation or in the level; the
// QuietMonoIntro case likewise expects none at -55 dB despite a fully mono reading.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Readings as the remover gives them (its own tests measure these on such signals).
INSTANTIATE_TEST_SUITE_P(
    Readings, VocalHint,
    ::testing::Values(HintCase{"Mono", 1.0, 1.0, -17, EVocalHint::Mono},
                      HintCase{"NearlyMono", 0.97, 0.985, -20, EVocalHint::Mono},
                      HintCase{"WideMonoReverb", 0.96, 0.98, -20, EVocalHint::None},
                      HintCase{"OrdinaryStereo", 0.6, 0.8, -18, EVocalHint::None},
                      HintCase{"VocalOnOneChannel", 0.02, 0.51, -17, EVocalHint::OneChannel},
                      HintCase{"SlightlyRelatedChannels", -0.2, 0.4, -17, EVocalHint::OneChannel},
                      HintCase{"UnevenChannels", 0.1, 0.65, -17, EVocalHint::None},
                      HintCase{"AntiPhase", -1.0, 0.0, -20, EVocalHint::None},
                      HintCase{"OneChannelSilent", 0.0, 0.5, -23, EVocalHint::OneChannel},
                      HintCase{"Silence", 0.0, 0.0, -200, EVocalHint::None},
                      HintCase{"QuietMonoIntro", 1.0, 1.0, -55, EVocalHint::None},
                      HintCase{"NotANumber", kNaN, 0.5, -20, EVocalHint::None},
                      HintCase{"LevelNotANumber", 1.0, 1.0, kNaN, EVocalHint::None}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
