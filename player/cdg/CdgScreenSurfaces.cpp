// The screen's display surfaces: the picture mirror in display pixels, colour conversion,
// and composition of the 320 x 240 frame (border plus visible window).
#include "player/cdg/CdgScreenSurfaces.h"

#include <bit>
#include <cstring>

#include "platform/display/Display.h"

// The four-, two- and one-byte paths store each display pixel with memcpy in native byte order,
// which matches the three-byte path's explicit low-byte-first stores only on a little-endian
// machine.
static_assert(std::endian::native == std::endian::little,
              "display pixels are stored least significant byte first");

namespace {

// Keeps the top bits when narrowing and pads with zeros when widening: level 200 in a 5-bit
// channel gives 200 >> 3 = 25, and in a 10-bit channel 200 << 2 = 800. A channel of width 0 (no
// mask) gives 200 >> 8 = 0.
int Scale(uint32_t nLevel, int nWidth) {
    // An 8-bit level narrowed (or widened) to the channel's width.
    return nWidth <= 8 ? static_cast<int>(nLevel >> (8 - nWidth))
                       : static_cast<int>(nLevel << (nWidth - 8));
}

// Stores nCount display pixels, each table[index], for the palette indices at pIndices.
// One loop per pixel size, so that each is a plain table lookup and store.
template <typename T>
void ConvertWords(uint8_t* pOut, const uint8_t* pIndices, int nCount, const uint32_t* table) {
    for (int i = 0; i < nCount; ++i, pOut += sizeof(T)) {
        // The mask keeps any index byte within the 16 table entries.
        const auto v = static_cast<T>(table[pIndices[i] & 0x0F]);
        // memcpy because pOut follows the surface's pitch and x offset and need not be aligned for
        // T.
        std::memcpy(pOut, &v, sizeof(T));
    }
}

void Convert(uint8_t* pOut, int nBytes, const uint8_t* pIndices, int nCount,
             const uint32_t* table) {
    // Any pixel size other than 4, 2 or 1 bytes takes the three-byte path.
    switch (nBytes) {
        case 4:
            ConvertWords<uint32_t>(pOut, pIndices, nCount, table);
            break;
        case 2:
            ConvertWords<uint16_t>(pOut, pIndices, nCount, table);
            break;
        case 1:
            ConvertWords<uint8_t>(pOut, pIndices, nCount, table);
            break;
        default:  // three bytes
            for (int i = 0; i < nCount; ++i, pOut += 3) {
                const uint32_t v = table[pIndices[i] & 0x0F];
                pOut[0] = static_cast<uint8_t>(v);
                pOut[1] = static_cast<uint8_t>(v >> 8);
                pOut[2] = static_cast<uint8_t>(v >> 16);
            }
    }
}

// Fills a whole locked surface with one display pixel: the first row pixel by pixel, the
// others copied from it.
void FillSurface(const display::SurfaceDesc& desc, uint32_t nPixel) {
    if (desc.nHeight <= 0 || desc.nWidth <= 0) {
        return;
    }
    const int nBytes = desc.format.BytesPerPixel();
    // Only entry 0 holds the pixel, and converting the single index 0 writes it in the surface's
    // own pixel size, so one code path serves every format.
    const uint32_t table[kCdgColors] = {nPixel};
    const uint8_t zero = 0;
    uint8_t* pFirst = desc.pBits;
    for (int x = 0; x < desc.nWidth; ++x) {
        Convert(pFirst + static_cast<size_t>(x) * nBytes, nBytes, &zero, 1, table);
    }
    const size_t nRowBytes = static_cast<size_t>(desc.nWidth) * nBytes;
    for (int y = 1; y < desc.nHeight; ++y) {
        // Copies only the row's pixel bytes, so any pitch padding past them is left as it was.
        std::memcpy(desc.pBits + static_cast<size_t>(y) * desc.nPitch, pFirst, nRowBytes);
    }
}

}  // namespace

// Releases the picture surface, then its description, then the frame; by default the members would
// go in the reverse of declaration order, frame first.
CCdgScreenSurfaces::~CCdgScreenSurfaces() {
    m_pPicture.reset();
    m_pPictureDesc.reset();
    m_pFrame.reset();
}

// Each mask becomes a shift and a width. For example, the 16-bit mask 0xF800 gives shift 11 and
// width 5, and 0x07E0 gives shift 5 and width 6. The width counts only the lowest run of ones.
void CCdgScreenSurfaces::LearnChannels(const display::SurfaceDesc& desc) {
    auto learn = [](uint32_t mask) {
        Channel c;
        if (mask != 0) {
            c.nShift = std::countr_zero(mask);
            c.nWidth = std::countr_one(mask >> c.nShift);
        }
        return c;
    };
    m_red = learn(desc.format.nRedMask);
    m_green = learn(desc.format.nGreenMask);
    m_blue = learn(desc.format.nBlueMask);
    m_bChannelsKnown = true;
}

// Channels are learnt once from the stored surface description and then kept, through Release and
// later Create calls. Before any surface exists, every colour maps to 0.
uint32_t CCdgScreenSurfaces::ColorToPixel(COLORREF color) {
    if (!m_bChannelsKnown) {
        if (m_pPictureDesc == nullptr) {
            return 0;
        }
        LearnChannels(*m_pPictureDesc);
    }
    const uint32_t red = color & 0xFF;
    const uint32_t green = (color >> 8) & 0xFF;
    const uint32_t blue = (color >> 16) & 0xFF;
    // Red is the COLORREF's low byte. Pure red (0xFF) on a 0xF800 channel becomes 31 << 11 =
    // 0xF800.
    return (static_cast<uint32_t>(Scale(red, m_red.nWidth)) << m_red.nShift) |
           (static_cast<uint32_t>(Scale(green, m_green.nWidth)) << m_green.nShift) |
           (static_cast<uint32_t>(Scale(blue, m_blue.nWidth)) << m_blue.nShift);
}

void CCdgScreenSurfaces::RefreshPixelCache(const CCdgScreenState& state) {
    for (int i = 0; i < kCdgColors; ++i) {
        // Every entry is recomputed, so palette loads made since the last update show in this
        // conversion.
        m_pixelOfIndex[i] = ColorToPixel(state.GetPaletteEntry(i));
    }
}

void CCdgScreenSurfaces::ConvertRun(const CCdgScreenState& state, const display::SurfaceDesc& desc,
                                    int x, int y, int nCount) {
    const int nBytes = desc.format.BytesPerPixel();
    // The source row is read left to right from GetPixelAddress. The destination is addressed
    // top-down through the pitch.
    Convert(desc.pBits + static_cast<size_t>(y) * desc.nPitch + static_cast<size_t>(x) * nBytes,
            nBytes, state.GetPicture().GetPixelAddress(x, y), nCount, m_pixelOfIndex.data());
}

void CCdgScreenSurfaces::UpdateMirror(const CCdgScreenState& state) {
    // Returning early keeps m_pending, so changes pile up until a surface exists and can be
    // locked.
    if (!m_pending.AnyPixel() || !m_pPicture || state.GetPicture().GetBits() == nullptr) {
        return;
    }
    display::SurfaceDesc desc;
    if (!m_pPicture->Lock(desc)) {
        return;  // locked by a LockPicture caller: brought up to date on a later call
    }
    RefreshPixelCache(state);
    // A whole rebuild converts every row in full and ignores the tile bits.
    if (m_pending.bAll) {
        for (int y = 0; y < kCdgPictureHeight; ++y) {
            ConvertRun(state, desc, 0, y, kCdgPictureWidth);
        }
    } else {
        // Runs of neighbouring changed tiles are converted line by line in one go.
        for (int row = 0; row < kCdgRows; ++row) {
            // For example, columns 0x38 gives nFirst 3 and nRun 3, which clears those bits and
            // converts 18 pixels from x = 18 on each tile line. A full 64-bit run clears the word
            // directly, because shifting by 64 is undefined.
            uint64_t columns = m_pending.tiles[row];
            while (columns != 0) {
                const int nFirst = std::countr_zero(columns);
                const int nRun = std::countr_one(columns >> nFirst);
                columns &= nRun >= 64 ? 0 : ~(((uint64_t{1} << nRun) - 1) << nFirst);
                for (int y = row * kCdgTileHeight; y < (row + 1) * kCdgTileHeight; ++y) {
                    ConvertRun(state, desc, nFirst * kCdgTileWidth, y, nRun * kCdgTileWidth);
                }
            }
        }
    }
    // Only the pixel changes are cleared. bBorder stays for Compose to act on.
    m_pending.ClearPixels();
    m_pPicture->Unlock();
}

bool CCdgScreenSurfaces::Create(const CCdgScreenState& state) {
    display::CDisplay* pDisplay = display::CDisplay::Current();
    if (pDisplay == nullptr) {
        return false;
    }
    auto pPicture = pDisplay->CreateSurface(kCdgPictureWidth, kCdgPictureHeight);
    if (!pPicture) {
        return false;
    }
    m_pPicture = std::move(pPicture);
    m_pPictureDesc = std::make_unique<display::SurfaceDesc>();
    // The lock fills the stored description, whose pixel format ColorToPixel relies on later.
    m_pPicture->Lock(*m_pPictureDesc);
    if (!m_bChannelsKnown) {
        LearnChannels(*m_pPictureDesc);
    }
    m_pPicture->Unlock();
    // The new surface is converted whole from the picture.
    m_pending.bAll = true;
    UpdateMirror(state);
    m_pFrame.reset();
    // A failed frame creation still lets Create return true; Ensure tries again on later calls.
    m_pFrame = pDisplay->CreateSurface(kCdgFrameWidth, kCdgFrameHeight);
    // The new frame is filled with the border on the next Compose.
    m_pending.bBorder = true;
    return true;
}

void CCdgScreenSurfaces::Release() {
    m_pPicture.reset();
    m_pPictureDesc.reset();
    m_pFrame.reset();
    m_bPictureLocked = false;
    // After this, Exist() is false and the next Ensure makes both surfaces again.
    m_pending.bBorder = true;
}

bool CCdgScreenSurfaces::Ensure(const CCdgScreenState& state) {
    if (m_pPictureDesc == nullptr) {
        return Create(state);
    }
    if (!m_pFrame) {
        // A frame surface that could not be made earlier is tried again on every use
        // rather than leaving the video black until the next rebuild.
        if (display::CDisplay* pDisplay = display::CDisplay::Current()) {
            m_pFrame = pDisplay->CreateSurface(kCdgFrameWidth, kCdgFrameHeight);
            m_pending.bBorder = true;
        }
    }
    // While a LockPicture caller holds the surface, the mirror is left alone and the pending
    // changes wait.
    if (!m_bPictureLocked) {
        UpdateMirror(state);
    }
    return true;
}

bool CCdgScreenSurfaces::LockPicture(const CCdgScreenState& state) {
    if (m_bPictureLocked || !Ensure(state) || !m_pPicture) {
        return false;
    }
    *m_pPictureDesc = display::SurfaceDesc();
    if (!m_pPicture->Lock(*m_pPictureDesc)) {
        return false;
    }
    m_bPictureLocked = true;
    return true;
}

bool CCdgScreenSurfaces::UnlockPicture() {
    // The flag is cleared even without a surface, so the mirror updates can resume.
    m_bPictureLocked = false;
    return m_pPicture && m_pPicture->Unlock();
}

display::CDisplaySurface* CCdgScreenSurfaces::Compose(const CCdgScreenState& state) {
    // The border flag is cleared only after a successful lock, so a failed lock retries on the
    // next frame. The border pixel comes from the palette entry at the border index.
    if (m_pFrame && m_pending.bBorder) {
        display::SurfaceDesc desc;
        if (m_pFrame->Lock(desc)) {
            FillSurface(desc, ColorToPixel(state.GetPaletteEntry(state.GetBorderColor())));
            m_pFrame->Unlock();
            m_pending.bBorder = false;
        }
    }
    if (m_pFrame && m_pPicture) {
        if (!m_bPictureLocked) {
            UpdateMirror(state);
        }
        const display::Rect dest{kCdgFrameWindowLeft, kCdgFrameWindowTop,
                                 kCdgFrameWindowLeft + kCdgWindowWidth,
                                 kCdgFrameWindowTop + kCdgWindowHeight};
        // The visible window moves with the offsets, and the destination is fixed and the same
        // size, so the window is copied into the frame one to one.
        m_pFrame->Blt(dest, *m_pPicture, state.GetVisibleWindow());
    }
    // Null only without a frame; a frame with no picture surface still comes back, showing just
    // its border.
    return m_pFrame.get();
}
