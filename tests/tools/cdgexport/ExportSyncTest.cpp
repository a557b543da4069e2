// An export keeps the track's own relation of picture and sound: a track whose picture
// changes colour at known packets, with tone bursts at the same moments beside it, is
// exported and decoded again; each change and each burst must be where the source has it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/audio/BurstMedia.h"
#include "tests/tools/cdgexport/DecodedVideo.h"
#include "tests/tools/cdgexport/TestMedia.h"
#include "tools/cdgauthor/CdgPacketBuilder.h"
#include "tools/cdgauthor/CdgTrackWriter.h"
#include "tools/cdgexport/VideoExporter.h"

namespace fs = std::filesystem;
using namespace cdgexport;
using namespace cdgexport::test;

namespace {

constexpr int kFps = 30;
constexpr double kNs = 1e9;
// The sound of an export lies where the source has it, to within this.
constexpr double kAudioTolerance = 0.005;
// Moments off the video's time grid, each on a packet of its own (packets are 1/300 s).
const std::vector<double> kChanges = {153 / 300.0, 396 / 300.0, 642 / 300.0, 891 / 300.0,
                                      1029 / 300.0};
constexpr double kSeconds = 4.0;
// The colours the changes cycle through, as the screen shows them (12-bit colours).
const uint32_t kShown[] = {0xFF0000, 0x00FF00, 0x0000FF};

struct Case {
    const char* szAudio;      // a kind of testmedia::AudioKinds()
    const char* szExtension;  // the export's container
};

const Case kCases[] = {
    {"wav", ".mp4"}, {"mp3_lame", ".mp4"}, {"mp3_lame_bare", ".mp4"}, {"m4a_ffmpeg", ".mp4"},
    {"wav", ".mkv"}, {"mp3_lame", ".mkv"}, {"wav", ".webm"},          {"mp3_lame", ".webm"},
};

// The colour at the middle of a decoded picture, as 0xRRGGBB.
uint32_t CentreColour(const DecodedFrame& frame) {
    return frame
               .pPixels[static_cast<size_t>(frame.nHeight / 2) * frame.nStride + frame.nWidth / 2] &
           0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 40) {
            return false;
        }
    }
    return true;
}

// A track: black, then at each change the whole screen in the next colour.
bool WriteChangesTrack(const fs::path& path) {
    cdgauthor::CdgTrackWriter writer;
    writer.Put(0, cdgauthor::LoadColors(false, {0x000, 0xF00, 0x0F0, 0x00F, 0, 0, 0, 0}));
    writer.Put(1, cdgauthor::MemoryPreset(0));
    for (size_t i = 0; i < kChanges.size(); ++i) {
        writer.Put(std::lround(kChanges[i] * 300),
                   cdgauthor::MemoryPreset(1 + static_cast<int>(i % 3)));
    }
    writer.PadTo(cdgauthor::CdgTrackWriter::PacketAt(kSeconds));
    return writer.WriteCdg(path.string());
}

class ExportSyncTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { m_dir = FreshFolder("cdgexport-sync"); }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

}  // namespace

TEST_P(ExportSyncTest, PictureAndSoundStayWhereTheSourceHasThem) {
    const Case& c = GetParam();
    ASSERT_TRUE(WriteChangesTrack(m_dir / "song.cdg"));
    testmedia::BurstTrack bursts;
    bursts.dSeconds = kSeconds;
    bursts.onsets = kChanges;
    ASSERT_TRUE(testmedia::WriteBurstWav(m_dir / "source.wav", bursts));
    const auto kind =
        std::find_if(testmedia::AudioKinds().begin(), testmedia::AudioKinds().end(),
                     [&](const auto& k) { return std::string(k.szName) == c.szAudio; });
    ASSERT_NE(kind, testmedia::AudioKinds().end());
    const fs::path audio = m_dir / (std::string("song.") + kind->szExtension);
    if (std::string(c.szAudio) == "wav") {
        fs::rename(m_dir / "source.wav", audio);
    } else {
        ASSERT_EQ(testmedia::EncodeAs(c.szAudio, m_dir / "source.wav", audio), "");
        fs::remove(m_dir / "source.wav");
    }

    ExportOptions options;
    options.strTrack = (m_dir / "song.cdg").string();
    options.strOutput = (m_dir / (std::string("song") + c.szExtension)).string();
    options.nFps = kFps;
    std::atomic<bool> bCancel{false};
    const ExportResult result = ExportVideo(options, bCancel);
    ASSERT_EQ(result.status, EExportStatus::Done) << result.strError;

    // When each colour first shows, and the bursts in the sound.
    std::vector<double> shown;
    DecodedAudio decoded;
    std::string error;
    ASSERT_TRUE(Decode(
        options.strOutput,
        [&](const DecodedFrame& frame) {
            if (shown.size() < kChanges.size() &&
                Near(CentreColour(frame), kShown[shown.size() % 3])) {
                shown.push_back(static_cast<double>(frame.nPts) / kNs);
            }
        },
        decoded, kRate, error))
        << error;
    ASSERT_EQ(decoded.nChannels, 2);
    std::vector<double> heard = testmedia::FindOnsets(decoded.samples, kRate);
    for (double& d : heard) {
        d += static_cast<double>(decoded.nFirstPts) / kNs;
    }
    ASSERT_EQ(shown.size(), kChanges.size());
    ASSERT_EQ(heard.size(), kChanges.size());
    std::string strLine;
    for (size_t i = 0; i < kChanges.size(); ++i) {
        // A picture shows from the first frame slot at or after its packet's time.
        const double dSlot = std::ceil(kChanges[i] * kFps - 1e-9) / kFps;
        EXPECT_NEAR(shown[i], dSlot, 0.0011) << "picture of the change at " << kChanges[i];
        EXPECT_NEAR(heard[i], kChanges[i], kAudioTolerance) << "burst at " << kChanges[i];
        char szPair[48];
        std::snprintf(szPair, sizeof szPair, " %+.1f/%+.1f", (shown[i] - kChanges[i]) * 1000,
                      (heard[i] - kChanges[i]) * 1000);
        strLine += szPair;
    }
    std::printf("[ offsets  ] %-14s %-5s picture/audio ms:%s\n", c.szAudio, c.szExtension,
                strLine.c_str());
}

INSTANTIATE_TEST_SUITE_P(AudioAndContainer, ExportSyncTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.szAudio) + "_" +
                                    (info.param.szExtension + 1);
                         });
