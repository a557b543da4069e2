// CTrackReader: every access to the packet reader under its lock.
#include "player/transport/TrackReader.h"

#include <algorithm>
#include <limits>

#include "player/cdg/CdgScreen.h"
#include "player/cdg/CdgTiming.h"

bool CTrackReader::Open(const std::string& strPath) {
    std::lock_guard lock(m_readerMutex);
    // Closing first means a failed open leaves no track open. The end flag is cleared whether or
    // not the new file opens.
    m_cdgFile.Close();
    m_bEnded = false;
    return m_cdgFile.Open(strPath);
}

void CTrackReader::Close() {
    std::lock_guard lock(m_readerMutex);
    m_cdgFile.Close();
    m_bEnded = false;
}

bool CTrackReader::IsOpen() {
    std::lock_guard lock(m_readerMutex);
    return m_cdgFile.IsOpen();
}

void CTrackReader::Rewind() {
    std::lock_guard lock(m_readerMutex);
    // Without an open track, only the end flag is cleared.
    if (m_cdgFile.IsOpen()) {
        m_cdgFile.SeekPacket(0);
    }
    m_bEnded = false;
}

int32_t CTrackReader::GetPacketIndex() {
    std::lock_guard lock(m_readerMutex);
    return m_cdgFile.m_nPacketIndex;
}

int64_t CTrackReader::GetPacketCount() {
    std::lock_guard lock(m_readerMutex);
    return m_cdgFile.GetPacketCount();
}

int32_t CTrackReader::SeekTo(int64_t nCount, CCdgScreen& screen) {
    std::lock_guard lock(m_readerMutex);
    m_bEnded = false;
    if (!m_cdgFile.IsOpen()) {
        // With nothing to read, the index and the screen stay as they are, but the end flag is
        // still cleared.
        return m_cdgFile.m_nPacketIndex;
    }
    // Clamped into the int32 range, so a negative count means packet 0 and a huge one stops
    // wherever the reads run out.
    const auto nTarget =
        static_cast<int32_t>(std::clamp<int64_t>(nCount, 0, std::numeric_limits<int32_t>::max()));
    // Lock order: this reader's lock, then the screen's.
    tindlib::CScopedLock hold(screen.GetLock());
    // Packets cannot be undone, so going back rebuilds the picture from a reset screen. From index
    // 300, a count of 100 resets and replays packets 0 to 99, while a count of 500 reads only
    // packets 300 to 499.
    if (nTarget < m_cdgFile.m_nPacketIndex) {
        screen.Reset();
        m_cdgFile.SeekPacket(0);
    }
    // A failed read stops the loop early but, unlike Step, does not mark the track ended.
    while (m_cdgFile.m_nPacketIndex < nTarget && m_cdgFile.ReadPacket(m_packet)) {
        screen.Execute(m_packet);
    }
    return m_cdgFile.m_nPacketIndex;
}

void CTrackReader::ClearEnd() {
    std::lock_guard lock(m_readerMutex);
    m_bEnded = false;
}

CTrackReader::EStep CTrackReader::Step(double dDueSeconds, CCdgScreen& screen,
                                       const std::function<bool()>& bStillDue, int32_t* pnIndex) {
    std::lock_guard lock(m_readerMutex);
    *pnIndex = m_cdgFile.m_nPacketIndex;
    // The index goes to the caller even when nothing is executed. bStillDue is asked only once the
    // packet is due and under the reader lock, so a reader seek waiting on this lock runs only
    // after this packet.
    if (!IsCdgPacketDue(*pnIndex, dDueSeconds) || !bStillDue()) {
        return EStep::NotDue;
    }
    if (!m_cdgFile.ReadPacket(m_packet)) {
        // Set with the failed read, so a reopen that follows can never be marked ended.
        m_bEnded = true;
        return EStep::Ended;
    }
    screen.Execute(m_packet);
    return EStep::Executed;
}
