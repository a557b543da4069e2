// The picture mirror in display pixels, colour conversion per format, frame composition,
// and the surface failure paths.
#include <random>

#include <gtest/gtest.h>

#include "ScreenFixture.h"

using namespace cdgauthor;
using display::PixelFormat;

namespace {

struct FormatCase {
    const char* name;
    PixelFormat format;
    uint32_t white;  // ColorToPixel(0x00F0F0F0)
    uint32_t red;    // ColorToPixel(0x000000F0)
};

// For rgb565, a level of 0xF0 keeps its top five bits, 0x1E, for red and blue and its top six,
// 0x3C, for green, giving 0xF000 | 0x0780 | 0x001E = 0xF79E. The last case gives a bit count, then
// red, green and blue masks, so its red lands in the low bits.
const FormatCase kFormats[] = {
    {"rgb555", PixelFormat::Rgb555(), 0x7BDE, 0x7800},
    {"rgb565", PixelFormat::Rgb565(), 0xF79E, 0xF000},
    {"rgb888", PixelFormat::Rgb888(), 0xF0F0F0, 0xF00000},
    {"xrgb8888", PixelFormat::Xrgb8888(), 0x00F0F0F0, 0x00F00000},
    {"bgr565", {16, 0x001F, 0x07E0, 0xF800}, 0xF79E, 0x001E},
};

TileLines RandomLines(std::mt19937& rng) {
    TileLines lines;
    for (auto& l : lines) {
        // Each line keeps six random bits, a full row of a tile.
        l = static_cast<uint8_t>(rng() & 0x3F);
    }
    return lines;
}

// One packet of any kind, tile blocks most often.
RawPacket RandomPacket(std::mt19937& rng, bool bPresetActs) {
    // Colours 0 to 15, used as colour0 and colour1 or as a border or fill.
    const int c0 = static_cast<int>(rng() % 16), c1 = static_cast<int>(rng() % 16);
    // Cases 0 to 3 take one value each out of twelve, so eight packets in twelve are tile blocks.
    switch (rng() % 12) {
        case 0: {
            std::array<Rgb12, 8> colors;
            for (Rgb12& c : colors) {
                c = static_cast<Rgb12>(rng() & 0xFFF);
            }
            return LoadColors(rng() % 2 == 0, colors);
        }
        case 1:
            return BorderPreset(c0);
        case 2:
            // Moves are drawn from 0 to 2, so command 3 never appears. Offsets run from 0 to 15,
            // past a tile's size.
            return Scroll(rng() % 2 == 0, c0, static_cast<ScrollMove>(rng() % 3),
                          static_cast<int>(rng() % 16), static_cast<ScrollMove>(rng() % 3),
                          static_cast<int>(rng() % 16));
        case 3:
            // Repeat 0 fills the picture and repeat 1 is ignored, so the caller decides whether
            // presets wipe it.
            return MemoryPreset(c0, bPresetActs ? 0 : 1);
        default:
            // Rows 0 to 17 and columns 0 to 49 keep the tile on the picture; half the tiles are
            // XOR.
            return TileBlock(c0, c1, static_cast<int>(rng() % 18), static_cast<int>(rng() % 50),
                             RandomLines(rng), rng() % 2 == 0);
    }
}

class SurfaceFormats : public ScreenFixture, public ::testing::WithParamInterface<FormatCase> {
protected:
    // Builds the screen on this case's pixel format in place of the fixture's default.
    void SetUp() override { MakeScreen(GetParam().format); }
};

TEST_P(SurfaceFormats, ColorToPixelTruncatesLevelsIntoTheMasks) {
    // White and red show how each mask truncates a level of 0xF0, and zero must give an all-zero
    // pixel.
    EXPECT_EQ(m_pScreen->ColorToPixel(0x00F0F0F0), GetParam().white);
    EXPECT_EQ(m_pScreen->ColorToPixel(0x000000F0), GetParam().red);
    EXPECT_EQ(m_pScreen->ColorToPixel(0), 0u);
}

// Between two frames any mix of instructions may come, a few or hundreds; each frame and the
// picture mirror must show all of it.
TEST_P(SurfaceFormats, EveryFrameShowsEverythingSinceTheLastOne) {
    LoadDistinctPalette();
    // A fixed seed makes every run draw the same packets.
    std::mt19937 rng(7);
    for (int frame = 0; frame < 60; ++frame) {
        // Frames 10, 30 and 50 follow 400 packets; the others follow 0 to 23, sometimes none.
        const int nPackets = frame % 20 == 10 ? 400 : static_cast<int>(rng() % 24);
        for (int i = 0; i < nPackets; ++i) {
            // Presets act only before frames 0, 5, 10 and so on, so most frames build on the
            // picture before them.
            Run(RandomPacket(rng, frame % 5 == 0));
        }
        const display::CDisplaySurface* pFrame = Compose();
        ASSERT_NE(pFrame, nullptr);
        ExpectFrameShowsTheScreen(*pFrame);
        // A failed ASSERT inside the helper only returns from the helper, so the loop checks for
        // it and stops here.
        ASSERT_FALSE(HasFatalFailure()) << "frame " << frame;
    }
    ExpectMirrorMatches();
    // A further preset with no frame since must still reach the mirror once surfaces are ensured.
    Run(MemoryPreset(7));
    ExpectMirrorMatches();
}

TEST_P(SurfaceFormats, FrameHasBorderBandsAroundTheWindow) {
    LoadDistinctPalette();
    Run(BorderPreset(4));
    // Picture pixel 6,12 is the window's top left and 293,203 its bottom right.
    m_pScreen->SetPixel(6, 12, 9);
    m_pScreen->SetPixel(293, 203, 10);
    m_pScreen->SetPixel(5, 12, 11);  // outside the window: never shown
    const display::CDisplaySurface* pFrame = Compose();
    ASSERT_NE(pFrame, nullptr);
    ExpectFrameShowsTheScreen(*pFrame);
    ASSERT_NE(PixelOfEntry(4), PixelOfEntry(0));
    // The frame corners and the points just outside the window, 15,24, 16,23 and 304,216, must all
    // show the border.
    for (const auto& [x, y] : {std::pair{15, 24}, {0, 0}, {319, 239}, {16, 23}, {304, 216}}) {
        EXPECT_EQ(pFrame->GetPixel(x, y), PixelOfEntry(4)) << x << "," << y;
    }
    // The window's top left sits at frame pixel 16,24 and its bottom right at 303,215.
    EXPECT_EQ(pFrame->GetPixel(16, 24), PixelOfEntry(9));
    EXPECT_EQ(pFrame->GetPixel(303, 215), PixelOfEntry(10));
    // Frame 17,24 shows picture 7,12, still entry 0.
    EXPECT_EQ(pFrame->GetPixel(17, 24), PixelOfEntry(0));
}

INSTANTIATE_TEST_SUITE_P(Formats, SurfaceFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

using Frame = ScreenFixture;

TEST_F(Frame, FirstFrameIsAllPaletteEntryZero) {
    const display::CDisplaySurface* pFrame = Compose();
    ASSERT_NE(pFrame, nullptr);
    // With every palette entry still 0, each frame pixel converts to 0.
    EXPECT_EQ(Pixels(*pFrame), std::vector<uint32_t>(kCdgFrameWidth * kCdgFrameHeight, 0u));
}

TEST_F(Frame, InstructionsLeaveTheSurfacesToTheRenderPass) {
    LoadDistinctPalette();
    const display::CDisplaySurface* pFrame = Compose();
    const display::CDisplaySurface* pPicture = m_pScreen->GetPictureSurface();
    // Pixel 30,60 of the picture surface holds entry 0's pixel before the tile.
    const uint32_t entry0 = pPicture->GetPixel(30, 60);
    // Row 5 and column 5 put the tile at x 30 to 35 and y 60 to 71. Only its first two lines are
    // set, in colour 9.
    Run(TileBlock(0, 9, 5, 5, TileLines{0x3F, 0x3F}));
    // Entries 8 to 15, 9 among them, become 0x00F; the picture surface must not show this before
    // the next frame.
    Run(LoadColors(true, {0x00F, 0x00F, 0x00F, 0x00F, 0x00F, 0x00F, 0x00F, 0x00F}));
    EXPECT_EQ(pPicture->GetPixel(30, 60), entry0) << "nothing converted before the frame";
    EXPECT_EQ(m_pScreen->GetPictureSurface(), pPicture)
        << "the same surfaces all along; a palette load converts their pixels anew";
    EXPECT_EQ(Compose(), pFrame);
    EXPECT_EQ(pPicture->GetPixel(30, 60), 0x000000F0u) << "entry 9, now blue";
    // The window starts at picture 6,12 and frame 16,24, so picture 30,60 shows at frame 40,72.
    EXPECT_EQ(pFrame->GetPixel(16 + 30 - 6, 24 + 60 - 12), 0x000000F0u);
    EXPECT_EQ(pPicture->GetPixel(30, 62), entry0) << "the tile's third line was off";
}

TEST_F(Frame, PictureLockedByAnotherUserIsUpdatedAfterItsRelease) {
    LoadDistinctPalette();
    Compose();
    // The picture stays locked while the tile is drawn and surfaces are ensured; once
    // UnlockPicture returns, the mirror must show the tile.
    ASSERT_TRUE(m_pScreen->LockPicture());
    Run(TileBlock(0, 9, 5, 5, TileLines{0x3F}));
    EXPECT_TRUE(m_pScreen->EnsureSurfaces());
    EXPECT_TRUE(m_pScreen->UnlockPicture());
    ExpectMirrorMatches();
}

TEST_F(Frame, BorderIsRepaintedOnlyWhenDirty) {
    LoadDistinctPalette();
    Run(BorderPreset(4));
    const display::CDisplaySurface* pFrame = Compose();
    EXPECT_FALSE(m_pScreen->IsBorderDirty());
    // Scribble on the border: a clean border is not painted again...
    auto* pScribbled = const_cast<display::CDisplaySurface*>(pFrame);
    display::SurfaceDesc desc;
    ASSERT_TRUE(pScribbled->Lock(desc));
    desc.pBits[0] = 0x12;
    pScribbled->Unlock();
    Compose();
    EXPECT_EQ(pFrame->GetPixel(0, 0) & 0xFF, 0x12u);
    // ...until a border preset dirties it.
    Run(BorderPreset(4));
    // Repeating the same border colour marks the border dirty, so this pass paints over the
    // scribble.
    Compose();
    EXPECT_EQ(pFrame->GetPixel(0, 0), PixelOfEntry(4));
}

TEST_F(Frame, OffsetsMoveTheWindowAndLargeOnesAreClamped) {
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 216; ++y) {
            // Alternate pixels take 0 or a position-dependent colour from 1 to 15, so a window off
            // by one pixel shows.
            m_pScreen->SetPixel(x, y, (x + y) % 2 == 0 ? ((x / 7 + y / 5) % 15) + 1 : 0);
        }
    }
    LoadDistinctPalette();
    struct Case {
        int h, v;
        display::Rect window;
    };
    // Offsets shift the window right and down from 6,12,294,204. Offsets 15,15 give the same
    // window as 6,12, whose right and bottom edges are at 300 and 216.
    const Case cases[] = {{0, 0, {6, 12, 294, 204}},
                          {5, 11, {11, 23, 299, 215}},
                          {6, 12, {12, 24, 300, 216}},
                          {15, 15, {12, 24, 300, 216}}};  // beyond the picture: clamped
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offsets " << c.h << "," << c.v);
        // A preset scroll with no move bits only stores the offsets.
        Run(Raw(9, kCdgScrollPreset, {0, static_cast<uint8_t>(c.h), static_cast<uint8_t>(c.v)}));
        const display::Rect w = m_pScreen->GetVisibleWindow();
        EXPECT_EQ((std::array{w.left, w.top, w.right, w.bottom}),
                  (std::array{c.window.left, c.window.top, c.window.right, c.window.bottom}));
        ExpectFrameShowsTheScreen(*Compose());
    }
}

TEST_F(Frame, PictureStaysRightWhileSurfacesCannotBeMade) {
    LoadDistinctPalette();
    // Every surface creation fails from now on, and the existing surfaces are dropped.
    m_pDisplay->SetCreationFailure([](int, int) { return true; });
    m_pScreen->ReleaseSurfaces();
    EXPECT_FALSE(m_pScreen->EnsureSurfaces());
    // Instructions still succeed and update the indices without surfaces.
    EXPECT_TRUE(Run(TileBlock(1, 2, 0, 0, TileLines{0x3F})));
    EXPECT_TRUE(Run(MemoryPreset(6, 0)));
    EXPECT_TRUE(Run(TileBlock(1, 2, 5, 5, TileLines{0x3F})));
    EXPECT_EQ(Compose(), nullptr);
    // 30,60 lies in the tile drawn after the preset; 36,60, just right of it, keeps fill colour 6.
    EXPECT_EQ(At(30, 60), 2);
    EXPECT_EQ(At(36, 60), 6);
    m_pDisplay->SetCreationFailure(nullptr);
    // With creation allowed again, ensuring the surfaces must mirror everything drawn in the
    // meantime.
    ExpectMirrorMatches();
    EXPECT_NE(Compose(), nullptr);
}

TEST_F(Frame, MissingFrameSurfaceIsMadeAgainOnNextUse) {
    LoadDistinctPalette();
    Run(BorderPreset(5));
    // Only surfaces as wide as the frame fail, so the picture surface is made and the frame
    // surface is not.
    m_pDisplay->SetCreationFailure([](int w, int) { return w == kCdgFrameWidth; });
    m_pScreen->ReleaseSurfaces();
    ASSERT_TRUE(m_pScreen->EnsureSurfaces());
    EXPECT_TRUE(m_pScreen->HasSurfaces());
    EXPECT_EQ(Compose(), nullptr);
    m_pDisplay->SetCreationFailure(nullptr);
    const display::CDisplaySurface* pFrame = Compose();
    ASSERT_NE(pFrame, nullptr);
    // Border 5, set before the frame surface existed, is painted when that surface is made.
    EXPECT_EQ(pFrame->GetPixel(0, 0), PixelOfEntry(5));
}

}  // namespace
