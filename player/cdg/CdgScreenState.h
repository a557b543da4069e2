// CCdgScreenState: the screen's picture state (picture, palette, border, offsets) and the
// instruction interpreter that changes it. No surfaces, no lock: CCdgScreen holds both.
#pragma once

#include <array>
#include <cstdint>

#include "platform/display/DisplaySurface.h"
#include "player/cdg/CdgColor.h"
#include "player/cdg/CdgGeometry.h"
#include "player/cdg/CdgPacket.h"
#include "player/cdg/Dib.h"

// What changed since the surfaces last took the changes: tiles (bit c of word r is tile
// row r, column c), every pixel, the border.
struct CdgPictureChanges {
    std::array<uint64_t, kCdgRows> tiles{};
    bool bAll = false;
    bool bBorder = false;

    bool AnyPixel() const;
    void Add(const CdgPictureChanges& other);
    void ClearPixels() {
        tiles.fill(0);
        bAll = false;
    }
};

class CCdgScreenState {
public:
    CCdgScreenState();

    // Black 300 x 216 picture, black palette, border 0, offsets 0.
    void Reset();
    // What Execute did with a packet: whether it knew it (every known graphics instruction)
    // and whether the picture, the palette, the border colour or the offsets really changed.
    struct Executed {
        bool bKnown;
        bool bChanged;
    };
    Executed Execute(const CCdgPacket& packet);
    // Black picture and palette; the border colour and the offsets stay.
    void Clear();
    // Stores the index into the half-open rectangle of the picture (clipped to it); true
    // when a pixel changed.
    bool Fill(int nLeft, int nTop, int nRight, int nBottom, uint8_t nIndex);

    // Hands over what changed since the last call, and forgets it.
    CdgPictureChanges TakeChanges();
    const CdgPictureChanges& PeekChanges() const { return m_changes; }

    const CDib& GetPicture() const { return m_dib; }
    uint8_t GetPictureIndex(int x, int y) const { return *m_dib.GetPixelAddress(x, y); }
    COLORREF GetPaletteEntry(int nIndex) const { return m_palette[nIndex & 0x0F]; }
    int GetBorderColor() const { return m_nBorderColor; }
    int GetHOffset() const { return m_nHOffset; }
    int GetVOffset() const { return m_nVOffset; }
    // Whether the last executed packet left every pixel to be converted again (a colour
    // load, or a scroll that moved the picture).
    bool GetRebuild() const { return m_bRebuild; }
    // The part of the picture shown in the frame, clamped to the picture.
    display::Rect GetVisibleWindow() const;

private:
    // Instruction handlers; each returns whether it changed the picture, the palette, the
    // border colour or the offsets. Paired instructions share one routine through a flag.
    bool MemoryPreset(const CCdgPacket& packet);
    bool BorderPreset(const CCdgPacket& packet);
    bool DrawTile(const CCdgPacket& packet, bool bXor);
    bool Scroll(const CCdgPacket& packet, bool bCopy);
    bool LoadColors(const CCdgPacket& packet, int nBase);
    // Marks the tiles that the rectangle touches as changed.
    void MarkChanged(int nLeft, int nTop, int nRight, int nBottom);

    CDib m_dib;
    // The picture's size as data rather than constants: the row copies and fills then go
    // to the C library's vectorised routines instead of being expanded in place (measured
    // a third slower on colour-heavy streams).
    int32_t m_nWidth = kCdgPictureWidth;
    int32_t m_nHeight = kCdgPictureHeight;
    std::array<COLORREF, kCdgColors> m_palette{};
    int32_t m_nBorderColor = 0;
    int32_t m_nHOffset = 0;
    int32_t m_nVOffset = 0;
    bool m_bRebuild = false;
    CdgPictureChanges m_changes;
};
