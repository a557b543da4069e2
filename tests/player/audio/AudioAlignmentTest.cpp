// Decoded audio starts at the source's first sample, for every kind of audio file: bursts
// encoded at known moments are found there, from the start and after a hard seek.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "player/audio/DecodedSoundFile.h"
#include "tests/player/audio/BurstMedia.h"
#include "tests/player/audio/TestMedia.h"

using namespace testmedia;

namespace {

// A frame of the decoded stream lies where the source had it, to within this. Decoding
// is exact but for a lossy codec's smearing of the onset.
constexpr double kTolerance = 0.001;

BurstTrack Track() {
    BurstTrack track;
    track.dSeconds = 4.0;
    track.onsets = {0.5, 1.3, 2.1, 2.9, 3.4};
    return track;
}

std::vector<int16_t> ReadFrames(CDecodedSoundFile& file, int64_t nFrames) {
    std::vector<int16_t> pcm(static_cast<size_t>(nFrames) * 2);
    const int64_t nGot = file.Read(pcm.data(), nFrames);
    pcm.resize(static_cast<size_t>(nGot) * 2);
    return pcm;
}

// The onsets expected at or after dFrom, and those found in pcm read from dFrom on: each
// found one must match its expected one.
void ExpectOnsets(const std::vector<int16_t>& pcm, double dFrom, const char* szKind,
                  const char* szWhen) {
    const BurstTrack track = Track();
    std::vector<double> expected;
    for (const double d : track.onsets) {
        const double dUntil = dFrom + static_cast<double>(pcm.size() / 2) / track.nRate;
        if (d >= dFrom + 0.05 && d < dUntil - 0.05) {
            expected.push_back(d);
        }
    }
    std::vector<double> found = FindOnsets(pcm, track.nRate);
    for (double& d : found) {
        d += dFrom;
    }
    ASSERT_EQ(found.size(), expected.size()) << szWhen;
    std::string strErrors;
    for (size_t i = 0; i < found.size(); ++i) {
        const double dError = found[i] - expected[i];
        EXPECT_NEAR(found[i], expected[i], kTolerance) << szWhen << ": burst at " << expected[i];
        char szError[32];
        std::snprintf(szError, sizeof szError, " %+.2f", dError * 1000);
        strErrors += szError;
    }
    std::printf("[ offsets  ] %-14s %-12s ms:%s\n", szKind, szWhen, strErrors.c_str());
}

class AudioAlignmentTest : public ::testing::TestWithParam<AudioKind> {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        s_dir = new TempDir;
        ASSERT_TRUE(WriteBurstWav(*s_dir / "source.wav", Track()));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // The source encoded as this test's kind.
    std::string Encoded() {
        const AudioKind& kind = GetParam();
        const auto path = *s_dir / (std::string(kind.szName) + "." + kind.szExtension);
        if (!std::filesystem::exists(path)) {
            const std::string strError = EncodeAs(kind.szName, *s_dir / "source.wav", path);
            EXPECT_EQ(strError, "");
        }
        return path.string();
    }
    static TempDir* s_dir;
};

TempDir* AudioAlignmentTest::s_dir = nullptr;

}  // namespace

namespace testmedia {
void PrintTo(const AudioKind& kind, std::ostream* pOut) {
    *pOut << kind.szName;
}
}  // namespace testmedia

TEST_P(AudioAlignmentTest, BurstsAreWhereTheSourceHasThem) {
    CDecodedSoundFile file;
    ASSERT_TRUE(file.Open(Encoded(), 64));
    const BurstTrack track = Track();
    const int64_t nSource = std::lround(track.dSeconds * track.nRate);
    const auto pcm = ReadFrames(file, 2 * nSource);
    // The whole source but for a last partial AAC frame GStreamer drops under an edit
    // list, and of what an encoder pads at the end (nothing may say how much) at most a
    // packet.
    EXPECT_GE(static_cast<int64_t>(pcm.size() / 2), nSource - 1024);
    EXPECT_LE(static_cast<int64_t>(pcm.size() / 2), nSource + 2048);
    ExpectOnsets(pcm, 0.0, GetParam().szName, "from start");
}

TEST_P(AudioAlignmentTest, AHardSeekLandsOnTheSourcesFrame) {
    CDecodedSoundFile file;
    ASSERT_TRUE(file.Open(Encoded(), 64));
    const BurstTrack track = Track();
    // Far past anything the ring holds, and back before the first burst.
    for (const double dTo : {1.9, 0.2, 2.75}) {
        const int64_t nTo = std::lround(dTo * track.nRate);
        ASSERT_EQ(file.Seek(nTo, 0), nTo);
        EXPECT_EQ(file.GetPosition(), nTo);
        const std::string strWhen = "seek " + std::to_string(dTo).substr(0, 4);
        const int64_t nRead = std::lround(0.9 * track.nRate);
        const auto pcm = ReadFrames(file, nRead);
        ASSERT_EQ(static_cast<int64_t>(pcm.size() / 2), nRead) << strWhen;
        ExpectOnsets(pcm, dTo, GetParam().szName, strWhen.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AudioAlignmentTest, ::testing::ValuesIn(AudioKinds()),
                         [](const auto& info) { return std::string(info.param.szName); });
