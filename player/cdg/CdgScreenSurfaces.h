// CCdgScreenSurfaces: the screen's display surfaces (the picture mirrored in display pixels
// and the 320 x 240 frame) and the composer that brings them up to date from the picture
// state. No lock: CCdgScreen holds it over every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/display/DisplaySurface.h"
#include "player/cdg/CdgScreenState.h"

class CCdgScreenSurfaces {
public:
    CCdgScreenSurfaces() = default;
    ~CCdgScreenSurfaces();
    CCdgScreenSurfaces(const CCdgScreenSurfaces&) = delete;
    CCdgScreenSurfaces& operator=(const CCdgScreenSurfaces&) = delete;

    // Collects what changed in the picture; converted by the next update.
    void AddChanges(const CdgPictureChanges& changes) { m_pending.Add(changes); }

    // Makes both surfaces (needs the current display) and converts the whole picture.
    bool Create(const CCdgScreenState& state);
    void Release();
    // Creates the surfaces if need be and brings the picture surface up to date.
    bool Ensure(const CCdgScreenState& state);
    // Brings the frame up to date and returns it (null without a frame surface).
    display::CDisplaySurface* Compose(const CCdgScreenState& state);
    // Locks the up-to-date picture surface for direct access until UnlockPicture.
    bool LockPicture(const CCdgScreenState& state);
    bool UnlockPicture();
    uint32_t ColorToPixel(COLORREF color);

    bool Exist() const { return m_pPictureDesc != nullptr; }
    bool IsBorderDirty() const { return m_pending.bBorder; }
    const display::CDisplaySurface* GetPicture() const { return m_pPicture.get(); }

private:
    struct Channel {
        int nShift = 0;
        int nWidth = 0;
    };

    void LearnChannels(const display::SurfaceDesc& desc);
    void RefreshPixelCache(const CCdgScreenState& state);
    // Converts what changed since the last update into the picture surface.
    void UpdateMirror(const CCdgScreenState& state);
    // Converts nCount picture pixels from (x, y) rightwards into the locked picture surface.
    void ConvertRun(const CCdgScreenState& state, const display::SurfaceDesc& desc, int x, int y,
                    int nCount);

    std::unique_ptr<display::CDisplaySurface> m_pPicture;
    std::unique_ptr<display::SurfaceDesc> m_pPictureDesc;  // null: surfaces must be made
    std::unique_ptr<display::CDisplaySurface> m_pFrame;
    Channel m_red;
    Channel m_green;
    Channel m_blue;
    bool m_bChannelsKnown = false;
    bool m_bPictureLocked = false;
    // Display pixel of each palette entry, refreshed whenever the mirror is updated.
    std::array<uint32_t, kCdgColors> m_pixelOfIndex{};
    // Changed since the mirror (pixels) and the frame's border were last brought up to date.
    CdgPictureChanges m_pending;
};
