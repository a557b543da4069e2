// Every instruction's exact effect on the picture, palette, border, offsets and rebuild flag.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ScreenFixture.h"

using namespace cdgauthor;

namespace {

// Counting a value over these 64800 indices checks that a fill reached every pixel of the picture.
constexpr auto kPicturePixels = kCdgPictureWidth * kCdgPictureHeight;  // 300 x 216

using Instructions = ScreenFixture;

// Some packets here are accepted and some refused, but none may change the picture, border or
// palette. Raw(8, 1, ...) and every instruction code listed under 9 return false. Raw(8, 0, ...),
// Raw(9, 0, ...) and the transparent-colour definition return true.
TEST_F(Instructions, NonGraphicsUnknownAndTransparentChangeNothing) {
    LoadDistinctPalette();
    PaintPattern();
    const auto before = Snapshot();
    EXPECT_TRUE(Run(Raw(8, 0, {1, 2})));
    EXPECT_TRUE(Run(Raw(9, 0, {5})));
    EXPECT_FALSE(Run(Raw(8, 1, {5, 0})));
    for (int code : {3, 4, 5, 7, 19, 21, 23, 25, 27, 29, 32, 37, 39, 63}) {
        EXPECT_FALSE(Run(Raw(9, static_cast<uint8_t>(code), {5, 0, 1, 1}))) << code;
    }
    EXPECT_TRUE(Run(DefineTransparent(5))) << "accepted and ignored";
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(m_pScreen->GetBorderColor(), 0);
    // Entry 5 of DistinctPalette is 0x5A3. Each four-bit level moves up four bits and red lands in
    // the low byte, giving 0x0030A050.
    EXPECT_EQ(m_pScreen->GetPaletteEntry(5), 0x0030A050u);
}

TEST_F(Instructions, MemoryPresetActsOnlyOnRepeatZero) {
    // A still scroll first sets offsets 3 and 7, so the acting preset below can be seen to reset
    // them.
    Run(Scroll(false, 0, ScrollMove::None, 3, ScrollMove::None, 7));
    // Repeat 1 is accepted but leaves the picture and both offsets untouched.
    EXPECT_TRUE(Run(MemoryPreset(5, 1)));
    EXPECT_EQ(At(0, 0), 0);
    EXPECT_EQ(m_pScreen->GetHOffset(), 3);
    EXPECT_TRUE(Run(MemoryPreset(5, 0)));
    const auto all = Snapshot();
    // Repeat 0 fills all 64800 indices with 5 and zeroes both offsets. It leaves the border alone
    // and the rebuild flag clear.
    EXPECT_EQ(std::count(all.begin(), all.end(), 5), kPicturePixels);
    EXPECT_EQ(m_pScreen->GetHOffset(), 0);
    EXPECT_EQ(m_pScreen->GetVOffset(), 0);
    EXPECT_EQ(m_pScreen->GetBorderColor(), 0);
    EXPECT_FALSE(m_pScreen->GetRebuild());
}

TEST_F(Instructions, BorderPresetMarksBorderOnly) {
    // Composing first cleans the border, so a dirty flag below can only come from the preset.
    Compose();
    ASSERT_FALSE(m_pScreen->IsBorderDirty());
    const auto before = Snapshot();
    EXPECT_TRUE(Run(BorderPreset(0x3B)));  // only the low four bits count
    // 0x3B & 0x0F is 0x0B, so the border takes entry 11 while the picture stays as it was.
    EXPECT_EQ(m_pScreen->GetBorderColor(), 11);
    EXPECT_TRUE(m_pScreen->IsBorderDirty());
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Instructions, TileBlockDrawsBitsLeftmostFirst) {
    TileLines lines{};
    // 0x20 sets only the leftmost of a line's six bits, and 0x01 in the last line sets only the
    // rightmost.
    lines.fill(0x20);
    lines[11] = 0x01;
    // Row 1 and column 2 put the six by twelve tile at x 12 to 17 and y 12 to 23. Set bits take
    // colour 9 and clear bits take colour 2.
    EXPECT_TRUE(Run(TileBlock(2, 9, 1, 2, lines)));
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(At(12, 12 + i), 9);
        for (int j = 1; j < 6; ++j) {
            EXPECT_EQ(At(12 + j, 12 + i), 2);
        }
    }
    EXPECT_EQ(At(12, 23), 2);
    EXPECT_EQ(At(17, 23), 9);
    EXPECT_EQ(At(11, 12), 0) << "nothing left of the tile";
    EXPECT_EQ(At(18, 12), 0) << "nothing right of the tile";
    EXPECT_EQ(At(12, 24), 0) << "nothing below the tile";
}

TEST_F(Instructions, TileRowAndColumnAreMaskedThenClamped) {
    EXPECT_TRUE(Run(TileBlock(0, 4, 20, 60, kAllOn)));  // row 20 -> 17, column 60 -> 49
    // The clamped row 17 and column 49 put the tile at x 294 to 299 and y 204 to 215, its corner
    // on the picture's last pixel.
    EXPECT_EQ(At(294, 204), 4);
    EXPECT_EQ(At(299, 215), 4);
    EXPECT_EQ(At(293, 204), 0);
    EXPECT_EQ(At(294, 203), 0);
    // Row symbol 0x3F is five bits (31) after masking, then clamped to 17.
    auto raw = TileBlock(0, 6, 0, 0, kAllOn);
    raw[4 + 2] = 0x3F;
    EXPECT_TRUE(Run(raw));
    // Column 0 and the clamped row 17 give the tile's first pixel at 0,204.
    EXPECT_EQ(At(0, 204), 6);
}

TEST_F(Instructions, XorTileTwiceRestoresThePicture) {
    PaintPattern();
    const auto before = Snapshot();
    const TileLines lines = {0x2A, 0x15, 0x3F, 0x00, 0x01, 0x20,
                             0x33, 0x0C, 0x2A, 0x15, 0x07, 0x38};
    // Column 4 and row 3 give the tile's first pixel at 24,36.
    const int x0 = 6 * 4, y0 = 12 * 3;
    const uint8_t old = At(x0, y0);
    EXPECT_TRUE(Run(TileBlock(3, 12, 3, 4, lines, true)));
    EXPECT_EQ(At(x0, y0), old ^ 12) << "bit set: colour1 XOR the old index";
    EXPECT_EQ(At(x0 + 1, y0), old ^ 3) << "bit clear: colour0 XOR the old index";
    EXPECT_NE(Snapshot(), before);
    // XOR with the same colours undoes itself, so a second identical packet must restore every
    // index.
    EXPECT_TRUE(Run(TileBlock(3, 12, 3, 4, lines, true)));
    EXPECT_EQ(Snapshot(), before);
}

// A moving scroll shifts the whole picture by a tile: a copy wraps what falls off one edge
// round to the other, a preset fills what is uncovered with its colour.
struct ScrollCase {
    const char* name;
    // True for a copy scroll, which wraps the shifted-out strip round; false for a preset, which
    // fills it with the colour.
    bool bCopy;
    // Horizontal and vertical moves; h shifts by six pixels and v by twelve.
    ScrollMove h, v;
};

// Turns a move into a signed pixel shift of nTile, for example -6 for LeftOrUp with a six-pixel
// tile. The switch goes by the integer so the unnamed value 3 can be matched.
int Shift(ScrollMove move, int nTile) {
    switch (static_cast<int>(move)) {
        case 1:
            return nTile;  // right or down
        case 2:
        case 3:  // command 3 acts as 2
            return -nTile;
        default:
            return 0;
    }
}

TEST_F(Instructions, ScrollMovesThePictureByATile) {
    const ScrollCase cases[] = {
        {"copy left", true, ScrollMove::LeftOrUp, ScrollMove::None},
        {"copy command 3", true, static_cast<ScrollMove>(3), ScrollMove::None},
        {"preset down", false, ScrollMove::None, ScrollMove::RightOrDown},
        {"copy right and up", true, ScrollMove::RightOrDown, ScrollMove::LeftOrUp},
        {"preset right and up", false, ScrollMove::RightOrDown, ScrollMove::LeftOrUp},
        {"preset left and down", false, ScrollMove::LeftOrUp, ScrollMove::RightOrDown},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        PaintPattern();
        const auto before = Snapshot();
        // Colour 9 is the preset fill and both offsets stay 0, so only the move changes the
        // picture.
        EXPECT_TRUE(Run(Scroll(c.bCopy, 9, c.h, 0, c.v, 0)));
        EXPECT_TRUE(m_pScreen->GetRebuild()) << "a moving scroll leaves every pixel to convert";
        const int dx = Shift(c.h, 6), dy = Shift(c.v, 12);
        for (int y = 0; y < kCdgPictureHeight; ++y) {
            for (int x = 0; x < kCdgPictureWidth; ++x) {
                // Pixel x,y must now hold what stood at sx,sy before the move.
                const int sx = x - dx, sy = y - dy;
                const bool bUncovered =
                    sx < 0 || sx >= kCdgPictureWidth || sy < 0 || sy >= kCdgPictureHeight;
                // A preset gives 9 where the source falls outside the picture; otherwise the
                // source wraps. For a copy left dx is -6, so x 297 reads column (303 + 300) % 300,
                // which is 3.
                const int expected =
                    !c.bCopy && bUncovered
                        ? 9
                        : before[((sy + kCdgPictureHeight) % kCdgPictureHeight) * kCdgPictureWidth +
                                 (sx + kCdgPictureWidth) % kCdgPictureWidth];
                // ASSERT ends the test at the first wrong pixel instead of reporting up to 64800
                // failures per case.
                ASSERT_EQ(At(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(Instructions, ScrollWithoutCommandsStoresOffsetsOnly) {
    PaintPattern();
    const auto before = Snapshot();
    // The second and third data bytes give offsets 5 and 11. With no move bits, the picture and
    // surfaces are kept and no rebuild is asked for.
    EXPECT_TRUE(Run(Raw(9, kCdgScrollCopy, {0, 0x05, 0x0B})));
    EXPECT_EQ(m_pScreen->GetHOffset(), 5);
    EXPECT_EQ(m_pScreen->GetVOffset(), 11);
    EXPECT_FALSE(m_pScreen->GetRebuild());
    EXPECT_TRUE(m_pScreen->HasSurfaces());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Run(Raw(9, kCdgScrollPreset, {0, 0x0F, 0x00})));
    // 15 is stored unclamped, although it is past a tile's six pixels.
    EXPECT_EQ(m_pScreen->GetHOffset(), 15);
    // A moving scroll stores its offsets too.
    EXPECT_TRUE(Run(Raw(9, kCdgScrollPreset, {0, 0x24, 0x1C})));
    // 0x24 and 0x1C keep their low four bits, 4 and 12, as offsets; their upper bits make this
    // scroll move.
    EXPECT_EQ(m_pScreen->GetHOffset(), 4);
    EXPECT_EQ(m_pScreen->GetVOffset(), 12);
}

TEST_F(Instructions, ScrollWithoutMemoryLeavesThePicture) {
    PaintPattern();
    const auto before = Snapshot();
    CDib::SimulateAllocationFailure(true);
    // With allocations failing, the moving scroll still returns true and leaves every index where
    // it was.
    const bool bResult = Run(Scroll(true, 0, ScrollMove::LeftOrUp, 2, ScrollMove::LeftOrUp, 3));
    // Switched off at once so no later allocation in the test fails.
    CDib::SimulateAllocationFailure(false);
    EXPECT_TRUE(bResult);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(m_pScreen->GetHOffset(), 2) << "offsets are stored before the move";
    EXPECT_EQ(m_pScreen->GetVOffset(), 3);
    EXPECT_FALSE(m_pScreen->GetRebuild());
}

TEST_F(Instructions, ColourLoadsFillTheirHalfAndRebuild) {
    std::array<Rgb12, 8> colors{};
    colors[0] = 0xFFF;
    colors[7] = 0xF0F;
    // 0xFFF and 0xF0F land in entries 8 and 15 of the high half as 0x00F0F0F0 and 0x00F000F0.
    EXPECT_TRUE(Run(LoadColors(true, colors)));
    EXPECT_EQ(m_pScreen->GetPaletteEntry(8), 0x00F0F0F0u);
    EXPECT_EQ(m_pScreen->GetPaletteEntry(15), 0x00F000F0u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_pScreen->GetPaletteEntry(i), 0u);
    }
    // A load sets both flags, since every shown pixel and the border may now have another colour.
    EXPECT_TRUE(m_pScreen->GetRebuild());
    EXPECT_TRUE(m_pScreen->IsBorderDirty());
    colors[0] = 0x060;
    EXPECT_TRUE(Run(LoadColors(false, colors)));
    // Loading the low half with 0x060 writes 0x00006000 to entry 0 and keeps entry 8 from the
    // first load.
    EXPECT_EQ(m_pScreen->GetPaletteEntry(0), 0x00006000u);
    EXPECT_EQ(m_pScreen->GetPaletteEntry(8), 0x00F0F0F0u);
    // The rebuild flag describes the last packet only.
    EXPECT_TRUE(Run(BorderPreset(1)));
    EXPECT_FALSE(m_pScreen->GetRebuild());
}

TEST_F(Instructions, ClearBlanksPictureAndPaletteOnly) {
    LoadDistinctPalette();
    PaintPattern();
    Run(BorderPreset(4));
    Run(Raw(9, kCdgScrollCopy, {0, 0x03, 0x09}));
    // Clear zeroes every index and palette entry and drops the surfaces, but keeps border 4 and
    // offsets 3 and 9.
    m_pScreen->Clear();
    const auto all = Snapshot();
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), kPicturePixels);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m_pScreen->GetPaletteEntry(i), 0u);
    }
    EXPECT_EQ(m_pScreen->GetBorderColor(), 4);
    EXPECT_EQ(m_pScreen->GetHOffset(), 3);
    EXPECT_EQ(m_pScreen->GetVOffset(), 9);
    EXPECT_FALSE(m_pScreen->HasSurfaces());
}

}  // namespace
