// CCdgScreen: the CD+G screen. Two parts under one lock: the picture state with its
// instruction interpreter (CCdgScreenState), and the display surfaces with the composer
// that mirrors the picture and composes the frame (CCdgScreenSurfaces).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/display/DisplaySurface.h"
#include "player/cdg/CdgColor.h"
#include "player/cdg/CdgGeometry.h"
#include "player/cdg/CdgPacket.h"
#include "player/cdg/CdgScreenState.h"
#include "player/cdg/CdgScreenSurfaces.h"
#include "player/cdg/Dib.h"
#include "tindlib/core/SingleLockEx.h"

// How long Execute and ReleaseSurfaces wait for the screen lock.
inline constexpr uint32_t kCdgScreenLockTimeoutMs = 10000;

// Threads: Execute runs on the playback thread, Clear on the UI or timer thread,
// ComposeFrame on the timer or UI thread. Every call below takes the screen lock itself;
// lock order: view lock, then this one. The state getters are read under the screen lock
// (GetLock()) or from the only thread using the screen. Only the picture-change count may
// be read without it.
//
// The picture surface mirrors the picture lazily: instructions change the picture alone and
// note what they changed (tiles, or the whole picture); the render pass converts exactly
// that, once, when it brings the surfaces up to date for a frame.
class CCdgScreen {
public:
    // Needs the process-wide display object (display::CDisplay::Current()) to exist.
    CCdgScreen();
    virtual ~CCdgScreen();
    CCdgScreen(const CCdgScreen&) = delete;
    CCdgScreen& operator=(const CCdgScreen&) = delete;

    // Black 300 x 216 picture, black palette, border 0, offsets 0, fresh surfaces.
    void Reset();
    // Executes one packet; true for instruction 0 and every known graphics instruction.
    // A packet that cannot get the screen lock in time is not applied and gives false.
    bool Execute(const CCdgPacket& packet);
    // Black picture and palette; the border colour and the offsets stay.
    void Clear();

    // Advanced by every packet (and Clear or drawing call) that really changes the
    // picture, the palette, the border colour or the offsets, and by nothing else: a frame
    // composed at one count looks like any other composed at the same count. Any thread.
    uint64_t GetPictureChanges() const { return m_nPictureChanges.load(std::memory_order_acquire); }

    // The render pass: takes the screen lock, makes the surfaces if need be, brings the
    // frame up to date and hands it to use(const display::CDisplaySurface&) while the lock
    // is held. False, and use not called, without a frame surface.
    template <typename Use>
    bool ComposeFrame(Use&& use) {
        tindlib::CScopedLock hold(m_lock);
        const display::CDisplaySurface* pFrame = ComposeLocked();
        if (pFrame == nullptr) {
            return false;
        }
        std::forward<Use>(use)(*pFrame);
        return true;
    }

    // --- surfaces and drawing
    bool CreateSurfaces();
    void ReleaseSurfaces();
    // Creates the surfaces if need be and brings the picture surface up to date.
    bool EnsureSurfaces();
    // Locks the up-to-date picture surface for direct access until UnlockPicture.
    bool LockPicture();
    bool UnlockPicture();
    void SetPixel(int x, int y, int nIndex);
    void FillRect(int nLeft, int nTop, int nRight, int nBottom, int nIndex);
    uint32_t ColorToPixel(COLORREF color);

    tindlib::CSingleLockEx& GetLock() { return m_lock; }
    // How long Execute and ReleaseSurfaces wait for the lock (kCdgScreenLockTimeoutMs).
    void SetLockTimeout(uint32_t nTimeoutMs) { m_nLockTimeoutMs = nTimeoutMs; }

    // --- state, for the frame, tools and tests (read under the screen lock)
    const CDib& GetPicture() const { return m_state.GetPicture(); }
    uint8_t GetPictureIndex(int x, int y) const { return m_state.GetPictureIndex(x, y); }
    COLORREF GetPaletteEntry(int nIndex) const { return m_state.GetPaletteEntry(nIndex); }
    int GetBorderColor() const { return m_state.GetBorderColor(); }
    int GetHOffset() const { return m_state.GetHOffset(); }
    int GetVOffset() const { return m_state.GetVOffset(); }
    bool IsBorderDirty() const {
        return m_state.PeekChanges().bBorder || m_surfaces.IsBorderDirty();
    }
    // Whether the last executed packet left the whole mirror to be converted again (a
    // colour load, or a scroll that moved the picture).
    bool GetRebuild() const { return m_state.GetRebuild(); }
    bool HasSurfaces() const { return m_surfaces.Exist(); }
    // The picture surface as last brought up to date (EnsureSurfaces, ComposeFrame).
    const display::CDisplaySurface* GetPictureSurface() const { return m_surfaces.GetPicture(); }
    // The part of the picture shown in the frame, clamped to the picture.
    display::Rect GetVisibleWindow() const { return m_state.GetVisibleWindow(); }

private:
    // The surfaces, told what changed in the picture since they last looked. Lock held.
    CCdgScreenSurfaces& Surfaces() {
        m_surfaces.AddChanges(m_state.TakeChanges());
        return m_surfaces;
    }
    // Lock held.
    display::CDisplaySurface* ComposeLocked();
    void CountChange() {
        m_nPictureChanges.store(m_nPictureChanges.load(std::memory_order_relaxed) + 1,
                                std::memory_order_release);
    }

    tindlib::CCriticalSection m_cs;
    tindlib::CSingleLockEx m_lock{&m_cs};
    std::atomic<uint32_t> m_nLockTimeoutMs{kCdgScreenLockTimeoutMs};
    // --- guarded by the screen lock
    CCdgScreenState m_state;
    CCdgScreenSurfaces m_surfaces;
    std::atomic<uint64_t> m_nPictureChanges{0};
};
