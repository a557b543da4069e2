// The screen's own calls: each takes the lock and hands the work to the picture state or
// the surfaces.
#include "player/cdg/CdgScreen.h"

CCdgScreen::CCdgScreen() {
    Reset();
}

CCdgScreen::~CCdgScreen() = default;

void CCdgScreen::Reset() {
    tindlib::CScopedLock hold(m_lock);
    m_state.Reset();
    Surfaces().Create(m_state);
    // The whole picture is filled with colour 0. The second CountChange always runs, so readers
    // see a change even when the fill altered nothing.
    if (m_state.Fill(0, 0, kCdgPictureWidth, kCdgPictureHeight, 0)) {
        CountChange();
    }
    CountChange();
}

bool CCdgScreen::Execute(const CCdgPacket& packet) {
    // Packets with instruction 0 count as handled without taking the lock.
    if (packet.m_instruction == 0) {
        return true;
    }
    // This lock waits at most the configured time; when it is not acquired, the packet is refused
    // with false and the state is untouched.
    tindlib::CScopedLock hold(m_lock, m_nLockTimeoutMs.load(std::memory_order_relaxed));
    if (!hold.Acquired()) {
        return false;
    }
    const CCdgScreenState::Executed executed = m_state.Execute(packet);
    if (executed.bChanged) {
        CountChange();
    }
    // The result tells whether the instruction was recognised, whether or not it changed the
    // picture.
    return executed.bKnown;
}

void CCdgScreen::Clear() {
    tindlib::CScopedLock hold(m_lock);
    ReleaseSurfaces();
    m_state.Clear();
    CountChange();
}

bool CCdgScreen::CreateSurfaces() {
    tindlib::CScopedLock hold(m_lock);
    return Surfaces().Create(m_state);
}

void CCdgScreen::ReleaseSurfaces() {
    // The lock is timed, so when it cannot be acquired the surfaces are kept as they are.
    tindlib::CScopedLock hold(m_lock, m_nLockTimeoutMs.load());
    if (hold.Acquired()) {
        m_surfaces.Release();
    }
}

bool CCdgScreen::EnsureSurfaces() {
    tindlib::CScopedLock hold(m_lock);
    return Surfaces().Ensure(m_state);
}

bool CCdgScreen::LockPicture() {
    tindlib::CScopedLock hold(m_lock);
    return Surfaces().LockPicture(m_state);
}

bool CCdgScreen::UnlockPicture() {
    tindlib::CScopedLock hold(m_lock);
    return m_surfaces.UnlockPicture();
}

void CCdgScreen::SetPixel(int x, int y, int nIndex) {
    FillRect(x, y, x + 1, y + 1, nIndex);
}

void CCdgScreen::FillRect(int nLeft, int nTop, int nRight, int nBottom, int nIndex) {
    tindlib::CScopedLock hold(m_lock);
    // Only the low four bits of the index are used, so 18 becomes colour 2.
    if (m_state.Fill(nLeft, nTop, nRight, nBottom, static_cast<uint8_t>(nIndex & 0x0F))) {
        CountChange();
    }
}

uint32_t CCdgScreen::ColorToPixel(COLORREF color) {
    tindlib::CScopedLock hold(m_lock);
    return m_surfaces.ColorToPixel(color);
}

display::CDisplaySurface* CCdgScreen::ComposeLocked() {
    // No lock is taken here. The surfaces are brought in line with the state before composing.
    CCdgScreenSurfaces& surfaces = Surfaces();
    surfaces.Ensure(m_state);
    return surfaces.Compose(m_state);
}
