// The stereo meter: hand-computed readings, the window, and the signals it is meant to tell.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vocalremover/StereoSignals.h"
#include "vocalremover/stage/StereoMeter.h"

using namespace skellan;
using namespace skellan::test;

// Two interleaved L,R frames (3,4) and (1,-2) fill a window of exactly 2. Worked sums: ll = 9 + 1,
// rr = 16 + 4, lr = 12 - 2. (L+R)² sums to 49 + 1 = 50 and (L-R)² to 1 + 9 = 10, which gives the
// 50/60 share.
TEST(StereoMeter, ReadsHandComputedFrames) {
    CStereoMeter meter;
    meter.SetWindow(2);
    const int16_t frames[] = {3, 4, 1, -2};
    // Add returns how many frames it took. Two frames fill a window of 2, so a reading is due at
    // once.
    ASSERT_EQ(meter.Add(frames, 2), 2u);
    ASSERT_TRUE(meter.ReadingDue());
    const StereoReading r = meter.TakeReading();
    // ll = 10, rr = 20, lr = 10: 10 / sqrt(200); centre (30 + 20) / 60; mean power 30 / 4.
    EXPECT_DOUBLE_EQ(r.correlation, 10 / std::sqrt(200.0));
    EXPECT_DOUBLE_EQ(r.centreShare, 50.0 / 60.0);
    // The level is the mean squared sample over the squared int16 full scale, in dB: 7.5 / 32768².
    EXPECT_NEAR(r.rmsDb, 10 * std::log10(7.5 / (32768.0 * 32768.0)), 1e-9);
    EXPECT_EQ(r.frames, 2u);
    // Taking the reading clears the due flag.
    EXPECT_FALSE(meter.ReadingDue());
}

TEST(StereoMeter, TakesNoMoreThanTheWindowAndStartsAfresh) {
    CStereoMeter meter;
    meter.SetWindow(3);
    // The window of 3 takes (100,100), (100,100), (-5,-5). The channels are equal in every frame,
    // so the correlation is exactly 1.
    const int16_t frames[] = {100, 100, 100, 100, -5, -5, 7, 9, 8, 8};
    EXPECT_EQ(meter.Add(frames, 5), 3u);
    EXPECT_TRUE(meter.ReadingDue());
    EXPECT_EQ(meter.Add(frames, 5), 0u);  // full until read
    EXPECT_DOUBLE_EQ(meter.TakeReading().correlation, 1.0);
    // frames + 6 starts at (7,9), (8,8): two frames, one short of the window, so no reading is
    // due.
    EXPECT_EQ(meter.Add(frames + 6, 2), 2u);
    EXPECT_FALSE(meter.ReadingDue());
    // Reset drops the two partial frames. The next three equal-channel frames have L - R = 0, so
    // the centre share is exactly 1.
    meter.Reset();
    EXPECT_EQ(meter.Add(frames, 3), 3u);
    EXPECT_DOUBLE_EQ(meter.TakeReading().centreShare, 1.0);
}

TEST(StereoMeter, TellsMonoAntiPhaseOneChannelAndUnrelatedChannels) {
    constexpr size_t kFrames = 48000;
    const auto a = Noise(kFrames, 8000, 1);
    const auto b = Noise(kFrames, 8000, 2);
    const struct {
        const char* name;
        Stereo signal;
        double correlation, centreShare, tolerance;
    } cases[] = {
        {"mono",
         MakeStereo(kFrames,
                    [&](size_t i) {
                        return std::pair{a[i], a[i]};
                    }),
         1, 1, 1e-12},
        {"anti-phase",
         MakeStereo(kFrames,
                    [&](size_t i) {
                        return std::pair{a[i], -a[i]};
                    }),
         -1, 0, 1e-12},
        {"left only",
         MakeStereo(kFrames,
                    [&](size_t i) {
                        // With one channel silent, lr = 0 gives correlation 0, and (L+R)² equals
                        // (L-R)², so the share is one half.
                        return std::pair{a[i], 0.0};
                    }),
         0, 0.5, 1e-12},
        {"unrelated",
         MakeStereo(kFrames,
                    [&](size_t i) {
                        // Two independent noises are only nearly uncorrelated over 48000 frames,
                        // so this case gets a wider tolerance.
                        return std::pair{a[i], b[i]};
                    }),
         0, 0.5, 0.02},
        // Centre power 9/16 and side power 7/16: correlation (9 - 7) / 16, share 9 / 16.
        {"partly shared",
         MakeStereo(kFrames,
                    [&](size_t i) {
                        return std::pair{0.75 * a[i] + std::sqrt(7.0) / 4 * b[i],
                                         0.75 * a[i] - std::sqrt(7.0) / 4 * b[i]};
                    }),
         2.0 / 16, 9.0 / 16, 0.01},
    };
    for (const auto& c : cases) {
        CStereoMeter meter;
        // The window equals the signal length, so one Add fills it and a reading can be taken.
        meter.SetWindow(kFrames);
        meter.Add(c.signal.data(), kFrames);
        const StereoReading r = meter.TakeReading();
        EXPECT_NEAR(r.correlation, c.correlation, c.tolerance) << c.name;
        EXPECT_NEAR(r.centreShare, c.centreShare, c.tolerance) << c.name;
        // Uniform noise of peak p has power p^2 / 3; one silent channel halves the mean.
        const double share = std::string(c.name) == "left only" ? 0.5 : 1.0;
        EXPECT_NEAR(r.rmsDb, 10 * std::log10(share * 8000.0 * 8000.0 / 3 / (32768.0 * 32768.0)),
                    0.1)
            << c.name;
    }
}

TEST(StereoMeter, FullScaleSumsStayExact) {
    constexpr size_t kFrames = 100000;  // (2^15)^2 per sample, far past 2^31 in all
    // Every sample is -32768. The sums must be held wide enough that the readings come out exactly
    // 1, 1 and 0 dB, since (-32768)² / 32768² = 1.
    const Stereo frames(2 * kFrames, -32768);
    CStereoMeter meter;
    meter.SetWindow(kFrames);
    ASSERT_EQ(meter.Add(frames.data(), kFrames), kFrames);
    const StereoReading r = meter.TakeReading();
    EXPECT_EQ(r.correlation, 1.0);
    EXPECT_EQ(r.centreShare, 1.0);
    EXPECT_EQ(r.rmsDb, 0.0);
}

TEST(StereoMeter, SilenceReadsZeroAndTheSilenceLevel) {
    CStereoMeter meter;
    meter.SetWindow(4);
    const int16_t zeros[8] = {};
    meter.Add(zeros, 4);
    const StereoReading r = meter.TakeReading();
    // All sums are zero. The meter reports 0 here, not a 0/0 result, and the level is pinned to
    // kSilenceDb.
    EXPECT_EQ(r.correlation, 0.0);
    EXPECT_EQ(r.centreShare, 0.0);
    EXPECT_EQ(r.rmsDb, CStereoMeter::kSilenceDb);
}
