// The stage after the filter: hand-computed int16 frames for the exact paths, the plain
// settings untouched, and the cross-fade between settings.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vocalremover/StereoSignals.h"
#include "vocalremover/stage/StereoStage.h"

using namespace skellan;
using namespace skellan::test;

namespace {

constexpr int kRate = 44100;

struct ExactCase {
    const char* name;
    StageSettings settings;
    StageFilterValues filter;
    Stereo orig, filtered, expected;
};

StageSettings Channel(EStageChannel channel) {
    StageSettings s;
    s.channel = channel;
    return s;
}
StageSettings MonoSafe() {
    StageSettings s;
    s.output = EStageOutput::MonoSafe;
    return s;
}

Stereo Through(CStereoStage& stage, const Stereo& orig, Stereo filtered, StageFilterValues k = {}) {
    stage.Process(orig.data(), filtered.data(), orig.size() / 2, k);
    return filtered;
}

}  // namespace

TEST(StereoStage, ExactPathsGiveHandComputedFrames) {
    const Stereo orig = {1000, -2000, 32767, -32768, -5, 7};
    const ExactCase cases[] = {
        {"left, unity gain",
         Channel(EStageChannel::Left),
         {100, 100},
         orig,
         {9, 9, 9, 9, 9, 9},
         {1000, 1000, 32767, 32767, -5, -5}},
        // -32768 * 1.5 saturates; 7 * 1.5 = 10.5 truncates toward zero.
        {"right, gain 150",
         Channel(EStageChannel::Right),
         {100, 150},
         orig,
         {9, 9, 9, 9, 9, 9},
         {-3000, -3000, -32768, -32768, 10, 10}},
        // 0.33 is just above a third: 330.00000000000006 and -660.0000000000001 truncate.
        {"left, gain 33, level ignored",
         Channel(EStageChannel::Left),
         {0, 33},
         orig,
         {9, 9, 9, 9, 9, 9},
         {330, 330, 10813, 10813, -1, -1}},
        // Full removal: the right side takes the left side's samples.
        {"mono-safe, level 100",
         MonoSafe(),
         {100, 100},
         orig,
         {300, -300, 1200, 50, -7, 9},
         {300, 300, 1200, 1200, -7, -7}},
        // Half: right = (left + right) / 2, truncated: 625, and -3.5 + 4.5 = 1.
        {"mono-safe, level 50",
         MonoSafe(),
         {50, 100},
         orig,
         {300, -300, 1200, 50, -7, 9},
         {300, 0, 1200, 625, -7, 1}},
        {"mono-safe, level 0",
         MonoSafe(),
         {0, 100},
         orig,
         {300, -300, 1200, 50, -7, 9},
         {300, -300, 1200, 50, -7, 9}},
        {"mono-safe, level 250 held at full",
         MonoSafe(),
         {250, 100},
         orig,
         {300, -300, 1200, 50, -7, 9},
         {300, 300, 1200, 1200, -7, -7}},
        {"mono-safe, level -40 held at none",
         MonoSafe(),
         {-40, 100},
         orig,
         {300, -300, 1200, 50, -7, 9},
         {300, -300, 1200, 50, -7, 9}},
        // The filter's output as it is: the gain is the filter's business there.
        {"plain",
         StageSettings{},
         {100, 300},
         orig,
         {300, -300, 32767, 50, -7, 9},
         {300, -300, 32767, 50, -7, 9}},
    };
    for (const ExactCase& c : cases) {
        CStereoStage stage;
        stage.Want(c.settings);
        stage.SetRate(kRate);  // a new stream starts with the settings, no fade
        EXPECT_EQ(stage.IsPlain(), c.settings.IsPlain()) << c.name;
        EXPECT_EQ(Through(stage, c.orig, c.filtered, c.filter), c.expected) << c.name;
    }
}

TEST(StereoStage, ChangesFadeLinearlyOverTwentyMilliseconds) {
    CStereoStage stage;
    stage.Want(Channel(EStageChannel::Left));
    stage.SetRate(kRate);
    const size_t fade = stage.FadeFrames();
    ASSERT_EQ(fade, 882u);  // 20 ms at 44.1 kHz
    const Stereo orig = MakeStereo(3 * fade, [](size_t) { return std::pair{10000.0, -10000.0}; });
    const Stereo filtered(orig.size(), 0);

    stage.Want(Channel(EStageChannel::Right));
    EXPECT_FALSE(stage.IsPlain());
    // Odd pieces, so the fade crosses buffer edges.
    Stereo out;
    for (size_t done = 0; done < 3 * fade;) {
        const size_t n = std::min<size_t>(301, 3 * fade - done);
        const Stereo part(orig.begin() + 2 * done, orig.begin() + 2 * (done + n));
        const Stereo got = Through(stage, part, Stereo(filtered.begin(), filtered.begin() + 2 * n));
        out.insert(out.end(), got.begin(), got.end());
        done += n;
    }
    for (size_t i = 0; i < 3 * fade; ++i) {
        // From +10000 to -10000 in `fade` equal steps, then the new setting alone.
        const double w = std::min(1.0, static_cast<double>(i + 1) / static_cast<double>(fade));
        const double want = 10000.0 - 20000.0 * w;
        ASSERT_NEAR(out[2 * i], want, 1.0) << "frame " << i;
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
    }
    EXPECT_EQ(out[2 * (fade - 1)], -10000);
}

TEST(StereoStage, AChangeDuringAFadeWaitsForItsEnd) {
    CStereoStage stage;
    stage.Want(Channel(EStageChannel::Left));
    stage.SetRate(kRate);
    const size_t fade = stage.FadeFrames();
    const Stereo orig = MakeStereo(fade / 2, [](size_t) { return std::pair{8000.0, -8000.0}; });
    const Stereo filtered(orig.size(), 0);
    stage.Want(Channel(EStageChannel::Right));
    Through(stage, orig, filtered);
    // Asked halfway through: the first fade still ends at -8000 before the next one starts.
    stage.Want(Channel(EStageChannel::Left));
    Stereo rest = Through(stage, orig, filtered);
    const Stereo more = Through(stage, orig, filtered);
    rest.insert(rest.end(), more.begin(), more.end());
    const size_t end = fade - fade / 2 - 1;  // the last frame of the first fade
    EXPECT_EQ(rest[2 * end], -8000);
    EXPECT_GT(rest[2 * (end + 1)], -8000);  // the second fade has begun
    EXPECT_LT(rest[2 * (end + 1)], -7900);
    for (size_t i = 1; i < rest.size() / 2; ++i)
        EXPECT_LE(std::abs(rest[2 * i] - rest[2 * (i - 1)]), 20) << "frame " << i;
}

TEST(StereoStage, BackToPlainEndsAsTheFilterAlone) {
    CStereoStage stage;
    StageSettings bass;
    bass.keepBassHz = 150;
    stage.Want(bass);
    stage.SetRate(kRate);
    const auto noise = Noise(2 * kRate, 9000, 3);
    const Stereo orig = MakeStereo(kRate, [&](size_t i) {
        return std::pair{noise[2 * i], noise[2 * i + 1]};
    });
    const Stereo filtered = MakeStereo(kRate, [&](size_t i) {
        return std::pair{noise[2 * i] / 2, -noise[2 * i] / 2};
    });
    EXPECT_NE(Through(stage, orig, filtered), filtered);
    stage.Want(StageSettings{});
    EXPECT_FALSE(stage.IsPlain());
    const Stereo faded = Through(stage, orig, filtered);
    // After the fade, frames are the filter's own; then the stage is plain again.
    const size_t fade = stage.FadeFrames();
    EXPECT_NE(Stereo(faded.begin(), faded.begin() + 2 * fade),
              Stereo(filtered.begin(), filtered.begin() + 2 * fade));
    EXPECT_EQ(Stereo(faded.begin() + 2 * fade, faded.end()),
              Stereo(filtered.begin() + 2 * fade, filtered.end()));
    EXPECT_TRUE(stage.IsPlain());
}
