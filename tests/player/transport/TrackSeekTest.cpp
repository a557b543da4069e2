// Seeking the track reader: whichever way it goes, the screen ends as a fresh screen fed the
// same packets, and no frame in between can be composed while it works.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/display/Display.h"
#include "player/cdg/CdgFile.h"
#include "player/cdg/CdgScreen.h"
#include "player/transport/TrackReader.h"
#include "tools/cdgauthor/MixedStream.h"

namespace {

// Everything a packet can change, and the frame composed from it.
struct ScreenPicture {
    // One palette index per picture cell, gathered row by row so the order is the same for every
    // capture.
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    int nBorder = 0;
    int nHOffset = 0;
    int nVOffset = 0;
    // The composed frame's pixel bytes as packed by FrameBytes, without any row padding.
    std::vector<uint8_t> frame;

    // The defaulted comparison checks every field, so a single differing cell, palette entry,
    // border, offset or frame byte makes two pictures unequal.
    bool operator==(const ScreenPicture&) const = default;
};

// Copies only the first width × 4 bytes of each row and steps by the pitch, so bytes past the
// visible width never enter a comparison; the 4 bytes a pixel match the Xrgb8888 display the
// fixture makes current.
std::vector<uint8_t> FrameBytes(const display::CDisplaySurface& frame) {
    std::vector<uint8_t> bytes;
    const size_t nRow = static_cast<size_t>(frame.GetWidth()) * 4;
    for (int y = 0; y < frame.GetHeight(); ++y) {
        const uint8_t* pRow = frame.Bits() + static_cast<size_t>(y) * frame.GetPitch();
        bytes.insert(bytes.end(), pRow, pRow + nRow);
    }
    return bytes;
}

// Composes a frame first, then reads the screen's state while holding its lock, so the cells,
// palette, border and offsets are read as one set.
ScreenPicture Capture(CCdgScreen& screen) {
    ScreenPicture picture;
    EXPECT_TRUE(screen.ComposeFrame(
        [&](const display::CDisplaySurface& frame) { picture.frame = FrameBytes(frame); }));
    tindlib::CScopedLock hold(screen.GetLock());
    for (int y = 0; y < kCdgPictureHeight; ++y) {
        for (int x = 0; x < kCdgPictureWidth; ++x) {
            picture.indices.push_back(screen.GetPictureIndex(x, y));
        }
    }
    for (int i = 0; i < kCdgColors; ++i) {
        picture.palette.push_back(screen.GetPaletteEntry(i));
    }
    picture.nBorder = screen.GetBorderColor();
    picture.nHOffset = screen.GetHOffset();
    picture.nVOffset = screen.GetVOffset();
    return picture;
}

class TrackSeekTest : public ::testing::Test {
protected:
    // Writes the track once for the whole suite and shares it through s_strTrack; at 300 packets a
    // second its four minutes give kAll, 72000 packets.
    static void SetUpTestSuite() {
        // Four minutes with colour loads, presets and scrolls at random places.
        s_pDir = new QTemporaryDir();
        s_strTrack = s_pDir->filePath(QStringLiteral("mix.cdg")).toStdString();
        const cdgauthor::CdgTrackWriter track =
            cdgauthor::MakeMixedStream(cdgauthor::StreamMix::ColorLoadHeavy(), 7);
        ASSERT_TRUE(track.WriteCdg(s_strTrack));
    }
    // Deleting the QTemporaryDir removes the folder and the track written into it.
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    // The display is made current before the screen is made, and TearDown destroys the screen
    // before clearing it, so the screen never outlives the current display.
    void SetUp() override {
        display::CDisplay::SetCurrent(&m_display);
        m_pScreen = std::make_unique<CCdgScreen>();
        ASSERT_TRUE(m_reader.Open(s_strTrack));
    }
    void TearDown() override {
        m_pScreen.reset();
        display::CDisplay::SetCurrent(nullptr);
    }
    // A fresh screen fed the track's first nCount packets, one after another.
    ScreenPicture PlayedFromTheStart(int64_t nCount) {
        CCdgScreen fresh;
        CCdgFile file;
        EXPECT_TRUE(file.Open(s_strTrack));
        CCdgPacket packet;
        // Stops early when the file runs out, so a count past the end gives the picture of the
        // whole track, as the "past the packets" row expects at kAll.
        for (int64_t i = 0; i < nCount && file.ReadPacket(packet); ++i) {
            fresh.Execute(packet);
        }
        return Capture(fresh);
    }

    static QTemporaryDir* s_pDir;
    static std::string s_strTrack;
    display::CDisplay m_display{display::PixelFormat::Xrgb8888()};
    std::unique_ptr<CCdgScreen> m_pScreen;
    // Each test starts with the reader open on the shared track at packet 0.
    CTrackReader m_reader;
};

QTemporaryDir* TrackSeekTest::s_pDir = nullptr;
std::string TrackSeekTest::s_strTrack;

// The shared track's packet count, checked by NoTrackNoSeekAndTheCountIsTheFilesPackets.
constexpr int64_t kAll = 72000;

TEST_F(TrackSeekTest, EverySeekLeavesThePictureOfPlayingThereFromTheStart) {
    struct Row {
        const char* pszWhat;
        int64_t nFirst;  // where the reader is before
        int64_t nTo;     // the packet count sought
        int64_t nLands;  // the index it reaches
    };
    // Covers forward, back, back to 0, no move and a target past the end, which SeekTo clamps to
    // the packet count.
    const Row rows[] = {
        {"forward from the start", 0, 3001, 3001},
        {"forward within the track", 3001, 69000, 69000},
        {"back from near the end", 69000, 3000, 3000},
        {"back into the middle of a sector", 40000, 1237, 1237},
        {"back to the start", 5000, 0, 0},
        {"to where it is", 2222, 2222, 2222},
        {"past the packets", 100, kAll + 500, kAll},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        // Moves the reader to the row's starting point first, so each seek begins from a screen
        // that already shows other packets.
        m_reader.SeekTo(row.nFirst, *m_pScreen);
        Capture(*m_pScreen);  // surfaces made and up to date, as a playing view keeps them
        // SeekTo returns the index it reached; for kAll + 500 that is kAll.
        EXPECT_EQ(m_reader.SeekTo(row.nTo, *m_pScreen), row.nLands);
        EXPECT_EQ(m_reader.GetPacketIndex(), row.nLands);
        EXPECT_FALSE(m_reader.HasEnded()) << "the loop finds the end for itself";
        // A seek back must leave nothing of the later picture: the result must equal a fresh
        // screen fed exactly nLands packets.
        EXPECT_TRUE(Capture(*m_pScreen) == PlayedFromTheStart(row.nLands));
    }
}

TEST_F(TrackSeekTest, SteppingOnAfterASeekBackGoesOnFromThere) {
    // Seeks far forward and then back, so the following step must continue from 300 and not from
    // 60000.
    m_reader.SeekTo(60000, *m_pScreen);
    m_reader.SeekTo(300, *m_pScreen);
    // Starts at -1 so the check below shows that Step wrote the index.
    int32_t nIndex = -1;
    // Packet 300 is the first due after 1 s.
    EXPECT_EQ(m_reader.Step(
                  1.0 + 1e-9, *m_pScreen, [] { return true; }, &nIndex),
              CTrackReader::EStep::Executed);
    // Step reports the index of the packet it executed, while the reader's own index has already
    // moved on to 301.
    EXPECT_EQ(nIndex, 300);
    EXPECT_EQ(m_reader.GetPacketIndex(), 301);
    EXPECT_TRUE(Capture(*m_pScreen) == PlayedFromTheStart(301));
}

TEST_F(TrackSeekTest, NoTrackNoSeekAndTheCountIsTheFilesPackets) {
    EXPECT_EQ(m_reader.GetPacketCount(), kAll);
    m_reader.Close();
    EXPECT_EQ(m_reader.GetPacketCount(), 0);
    // The screen's change counter shows whether SeekTo touched the picture at all.
    const uint64_t nChanges = m_pScreen->GetPictureChanges();
    EXPECT_EQ(m_reader.SeekTo(500, *m_pScreen), 0);
    EXPECT_EQ(m_pScreen->GetPictureChanges(), nChanges) << "the picture is left alone";
}

TEST_F(TrackSeekTest, AFrameAskedForDuringASeekShowsOnlyTheEndPicture) {
    // Starts from the end so that the first seek of the loop goes back.
    m_reader.SeekTo(kAll, *m_pScreen);
    Capture(*m_pScreen);
    const ScreenPicture target = PlayedFromTheStart(kAll / 2);
    // Frames composed on another thread while the seek runs back and forth.
    const ScreenPicture end = PlayedFromTheStart(kAll);
    std::atomic<bool> bDone{false};
    std::atomic<int> nFrames{0};
    std::atomic<int> nOthers{0};
    // Composes frames until bDone is set, counting each frame that matches neither the halfway
    // picture nor the end picture.
    std::thread composer([&] {
        while (!bDone) {
            m_pScreen->ComposeFrame([&](const display::CDisplaySurface& frame) {
                const std::vector<uint8_t> bytes = FrameBytes(frame);
                ++nFrames;
                if (bytes != target.frame && bytes != end.frame) {
                    ++nOthers;
                }
            });
        }
    });
    // Four round trips between the end and the halfway point, each going forward and then back.
    for (int i = 0; i < 4; ++i) {
        m_reader.SeekTo(kAll, *m_pScreen);
        m_reader.SeekTo(kAll / 2, *m_pScreen);
    }
    bDone = true;
    composer.join();
    // At least one frame must have been composed, or the check on nOthers proves nothing.
    EXPECT_GT(nFrames, 0);
    EXPECT_EQ(nOthers, 0) << "only the pictures a seek ends at";
}

}  // namespace
