// The crossover's magnitude response measured on sines, against the Butterworth formula.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vocalremover/StereoSignals.h"
#include "vocalremover/stage/Crossover.h"

using namespace skellan;
using namespace skellan::test;

namespace {

constexpr double kRate = 48000;
constexpr size_t kSecond = 48000;  // a window of whole periods for every whole frequency

struct Bands {
    double lowDb, highDb, sumDb;
};

// One sine of amplitude 1 on both channels: a second to settle, a second measured.
Bands Measure(double crossoverHz, double frequency) {
    CCrossover crossover(crossoverHz, kRate);
    std::vector<double> in(4 * kSecond), low(in.size()), high(in.size());
    for (size_t i = 0; i < 2 * kSecond; ++i)
        in[2 * i] = in[2 * i + 1] = Sine(1.0, frequency, kRate, i);
    crossover.Split(in.data(), low.data(), high.data(), 2 * kSecond);
    std::vector<double> l(kSecond), h(kSecond), sum(kSecond);
    for (size_t i = 0; i < kSecond; ++i) {
        const size_t k = 2 * (kSecond + i) + 1;  // the right channel
        l[i] = low[k];
        h[i] = high[k];
        sum[i] = low[k] + high[k];
    }
    return {Db(AmplitudeAt(l, frequency, kRate)), Db(AmplitudeAt(h, frequency, kRate)),
            Db(AmplitudeAt(sum, frequency, kRate))};
}

// The squared Butterworth magnitude at the pre-warped frequency ratio.
Bands Expected(double crossoverHz, double frequency) {
    const double w = std::tan(std::numbers::pi * frequency / kRate) /
                     std::tan(std::numbers::pi * crossoverHz / kRate);
    const double w4 = std::pow(w, 4);
    return {Db(1 / (1 + w4)), Db(w4 / (1 + w4)), 0.0};
}

class CrossoverResponse : public testing::TestWithParam<double> {};

}  // namespace

TEST_P(CrossoverResponse, BandsFollowLinkwitzRileyAndSumFlat) {
    const double frequency = GetParam();
    for (const double crossoverHz : {80.0, 150.0, 300.0}) {
        const Bands got = Measure(crossoverHz, frequency);
        const Bands want = Expected(crossoverHz, frequency);
        // Deep in the stop band the formula's dB are large; 0.05 dB there is still exact.
        EXPECT_NEAR(got.lowDb, want.lowDb, 0.05) << crossoverHz << " Hz crossover";
        EXPECT_NEAR(got.highDb, want.highDb, 0.05) << crossoverHz << " Hz crossover";
        EXPECT_NEAR(got.sumDb, 0.0, 0.01) << crossoverHz << " Hz crossover";
    }
}

INSTANTIATE_TEST_SUITE_P(Sines, CrossoverResponse,
                         testing::Values(20.0, 40.0, 60.0, 80.0, 100.0, 150.0, 200.0, 300.0, 440.0,
                                         1000.0, 5000.0));

TEST(Crossover, CrossesAtMinusSixDbAndFallsTwentyFourDbPerOctave) {
    const Bands at = Measure(150, 150);
    EXPECT_NEAR(at.lowDb, -6.02, 0.05);
    EXPECT_NEAR(at.highDb, -6.02, 0.05);
    // Two octaves apart, far from the crossover: 4th order, 24 dB per octave.
    const double low1 = Measure(150, 1200).lowDb;
    const double low2 = Measure(150, 2400).lowDb;
    EXPECT_NEAR(low1 - low2, 24.0, 0.5);
    const double high1 = Measure(150, 30).highDb;
    const double high2 = Measure(150, 15).highDb;
    EXPECT_NEAR(high1 - high2, 24.0, 0.5);
}

TEST(Crossover, IsHeldInsideTheRateAndStartsSilentAfterReset) {
    EXPECT_DOUBLE_EQ(CCrossover(1000, 2000).Frequency(), 0.45 * 2000);
    EXPECT_DOUBLE_EQ(CCrossover(0.25, 48000).Frequency(), 1.0);
    EXPECT_DOUBLE_EQ(CCrossover(150, 2).Frequency(), 0.9);  // a rate the caps allow
    CCrossover crossover(150, kRate);
    std::vector<double> in(2000, 10000.0), low(2000), high(2000);
    crossover.Split(in.data(), low.data(), high.data(), 1000);
    crossover.Reset();
    const double zero[2] = {0, 0};
    double l[2], a[2];
    crossover.Step(zero, zero, l, a);
    EXPECT_EQ(l[0], 0.0);
    EXPECT_EQ(l[1], 0.0);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
}
