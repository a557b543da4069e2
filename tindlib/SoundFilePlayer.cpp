// CSoundFilePlayer: transport, play range and the audio clock.
#include "tindlib/SoundFilePlayer.h"

#include <algorithm>
#include <cmath>

#include "tindlib/SoundFile.h"

namespace tindlib {

CSoundFilePlayer::~CSoundFilePlayer() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager != nullptr) {
        m_pManager->Close();  // its feed is this object
    }
}

void CSoundFilePlayer::SetPlaybackManager(CPlaybackManager* pManager) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager != nullptr) {
        m_pManager->Close();
    }
    m_nStatus = kStopped;
    m_pManager = pManager;
    CSoundFile* pSource = nullptr;
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        pSource = m_pSoundFile;
    }
    if (m_pManager != nullptr && pSource != nullptr &&
        !m_pManager->Open(pSource->GetFormat(), this)) {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        m_pSoundFile = nullptr;
    }
}

bool CSoundFilePlayer::SetSoundFile(CSoundFile* pSoundFile) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager != nullptr) {
        m_pManager->Close();  // joins the streaming thread: the old source is let go
    }
    m_nStatus = kStopped;
    m_dLastReported = 0.0;
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        m_pSoundFile = nullptr;
        std::lock_guard<std::mutex> anchors(m_anchorMutex);
        m_anchors.clear();
    }
    if (pSoundFile == nullptr) {
        return true;
    }
    const WAVEFORMATEX& format = pSoundFile->GetFormat();
    if (!pSoundFile->IsOpen() || format.nSamplesPerSec == 0 || format.nBlockAlign == 0) {
        return false;
    }
    if (m_pManager != nullptr && !m_pManager->Open(format, this)) {
        return false;
    }
    m_nRate = format.nSamplesPerSec;
    std::lock_guard<std::mutex> source(m_sourceMutex);
    m_pSoundFile = pSoundFile;
    return true;
}

CSoundFile* CSoundFilePlayer::GetSoundFile() const {
    std::lock_guard<std::mutex> source(m_sourceMutex);
    return m_pSoundFile;
}

bool CSoundFilePlayer::StartLocked() {
    int64_t nFirst = 0;
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        m_nDeviceFrames = 0;
        nFirst = m_pSoundFile->GetPosition();
        std::lock_guard<std::mutex> anchors(m_anchorMutex);
        m_anchors.assign(1, Anchor{0, nFirst});
    }
    m_nActiveAnchor = 0;
    m_dSeekTarget = static_cast<double>(nFirst) / m_nRate;
    m_dLastReported = m_dSeekTarget;
    if (!m_pManager->Start()) {
        m_pManager->Halt();
        m_nStatus = kStopped;
        return false;
    }
    m_nStatus = kPlaying;
    return true;
}

bool CSoundFilePlayer::PlayFile(int64_t nStart, int64_t nEnd, bool bLoop) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ReapEndLocked();
    if (m_pManager == nullptr || !m_pManager->IsOpen()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        if (m_pSoundFile == nullptr) {
            return false;
        }
        m_nRangeStart = std::max<int64_t>(nStart, 0);
        m_nRangeEnd = nEnd;
        m_bLoop = bLoop;
    }
    if (nStart < 0 && m_nStatus == kPlaying) {
        return true;
    }
    if (nStart < 0 && m_nStatus == kPaused) {
        return ResumeLocked();
    }
    m_pManager->Halt();
    if (nStart >= 0) {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        m_pSoundFile->Seek(nStart, SOUND_SEEK_SET);
    }
    return StartLocked();
}

bool CSoundFilePlayer::Pause() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ReapEndLocked();
    if (m_nStatus == kPlaying) {
        m_dFrozen = ClockLocked();
        m_nStatus = kPaused;
        m_pManager->Halt();
        return true;
    }
    if (m_nStatus == kPaused) {
        return ResumeLocked();
    }
    return false;
}

bool CSoundFilePlayer::ResumeLocked() {
    const double dFrozen = m_dFrozen;
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        m_pSoundFile->Seek(m_pSoundFile->TimeToSample(dFrozen), SOUND_SEEK_SET);
    }
    const bool bOk = StartLocked();
    // The source lands on the frame at or before the paused time: the clock holds there
    // rather than step back by that fraction of a frame.
    m_dLastReported = std::max(m_dLastReported, dFrozen);
    return bOk;
}

void CSoundFilePlayer::StopLocked() {
    if (m_pManager != nullptr) {
        m_pManager->Halt();
    }
    m_nStatus = kStopped;
    m_dLastReported = 0.0;
    std::lock_guard<std::mutex> source(m_sourceMutex);
    if (m_pSoundFile != nullptr) {
        m_pSoundFile->Seek(0, SOUND_SEEK_SET);
    }
}

bool CSoundFilePlayer::Stop() {
    std::lock_guard<std::mutex> guard(m_mutex);
    StopLocked();
    return true;
}

void CSoundFilePlayer::ReviveOutputLocked() {
    if (m_pManager == nullptr || !m_pManager->IsOpen()) {
        return;
    }
    if (!m_pManager->IsFailed() && !m_pManager->IsOutputBack()) {
        return;
    }
    const double dHeard = m_nStatus == kPlaying ? m_dLastReported : m_dFrozen;
    if (!m_pManager->Reopen()) {
        m_nStatus = kStopped;
        return;
    }
    if (m_nStatus == kPlaying) {
        m_dFrozen = dHeard;
        ResumeLocked();
    }
}

void CSoundFilePlayer::ReapEndLocked() {
    ReviveOutputLocked();
    // The end of the source has been heard: stopped, the source left at its end.
    if (m_nStatus != kStopped && m_pManager != nullptr && m_pManager->IsEnded()) {
        m_pManager->Halt();
        m_nStatus = kStopped;
    }
}

int CSoundFilePlayer::GetStatus() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ReapEndLocked();
    return m_nStatus;
}

bool CSoundFilePlayer::HasOutput() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pManager != nullptr && m_pManager->HasOutput();
}

double CSoundFilePlayer::SourceSecondsLocked() {
    std::lock_guard<std::mutex> source(m_sourceMutex);
    if (m_pSoundFile == nullptr || m_nRate == 0) {
        return 0.0;
    }
    return static_cast<double>(m_pSoundFile->GetPosition()) / m_nRate;
}

double CSoundFilePlayer::DeviceToSourceSeconds(double dDevice, int64_t* pnAnchor) {
    // Only the anchors' own lock: a source blocked in Read must not hold up the clock.
    std::lock_guard<std::mutex> anchors(m_anchorMutex);
    if (m_anchors.empty()) {
        *pnAnchor = 0;
        return m_dSeekTarget;
    }
    // Device time to the feed's frames: a tempo other than 1 plays them faster or slower.
    const double dFeed = m_pManager->FeedFramesAt(dDevice * m_nRate);
    const auto nDevice = static_cast<int64_t>(dFeed);
    // Stretches the device has left behind are no longer needed.
    auto it = std::upper_bound(m_anchors.begin(), m_anchors.end(), nDevice,
                               [](int64_t n, const Anchor& a) { return n < a.nDevice; });
    if (it != m_anchors.begin()) {
        m_anchors.erase(m_anchors.begin(), it - 1);
    }
    const Anchor& a = m_anchors.front();
    *pnAnchor = a.nDevice;
    return (static_cast<double>(a.nSource) + dFeed - static_cast<double>(a.nDevice)) / m_nRate;
}

double CSoundFilePlayer::ClockLocked() {
    double dDevice = 0.0;
    if (!m_pManager->QueryTime(&dDevice)) {
        return m_dLastReported;  // nothing from the current start or seek heard yet
    }
    int64_t nAnchor = 0;
    double dPos = DeviceToSourceSeconds(dDevice, &nAnchor);
    if (nAnchor != m_nActiveAnchor) {
        m_nActiveAnchor = nAnchor;  // a loop went round: the clock starts over
    } else {
        dPos = std::max(dPos, m_dLastReported);
    }
    m_dLastReported = dPos;
    return dPos;
}

double CSoundFilePlayer::GetPositionInSeconds() {
    std::lock_guard<std::mutex> guard(m_mutex);
    ReapEndLocked();
    switch (m_nStatus) {
        case kPlaying:
            return ClockLocked();
        case kPaused:
            return m_dFrozen;
        default:
            return SourceSecondsLocked();
    }
}

bool CSoundFilePlayer::SetPositionInSeconds(double dSeconds) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ReapEndLocked();
    return SeekLocked(dSeconds);
}

bool CSoundFilePlayer::SeekLocked(double dSeconds) {
    if (!std::isfinite(dSeconds) || dSeconds < 0) {
        dSeconds = 0.0;
    }
    if (m_nStatus == kPlaying) {
        // Before the source lock: the streaming thread may be waiting for it in Fill.
        m_pManager->Halt();
    }
    int64_t nLanded = 0;  // where the source really went (it may clamp)
    {
        std::lock_guard<std::mutex> source(m_sourceMutex);
        if (m_pSoundFile == nullptr) {
            return false;
        }
        nLanded = m_pSoundFile->Seek(m_pSoundFile->TimeToSample(dSeconds), SOUND_SEEK_SET);
    }
    if (nLanded < 0) {
        return false;
    }
    const double dLanded = static_cast<double>(nLanded) / m_nRate;
    if (m_nStatus == kPaused) {
        m_dFrozen = dLanded;
    }
    if (m_nStatus != kPlaying) {
        return true;
    }
    return StartLocked();
}

void CSoundFilePlayer::RestartHeardLocked() {
    ReapEndLocked();
    if (m_nStatus == kPlaying) {
        const double dHeard = ClockLocked();
        SeekLocked(dHeard);
        // The restart lands on the frame at or before the heard time: the clock holds
        // there rather than step back by that fraction of a frame.
        m_dLastReported = std::max(m_dLastReported, dHeard);
    }
    // A paused player starts afresh on resuming, with the new setting.
}

// The sound server holds seconds of audio made the old way: a change plays on from the
// heard time on a new stream, so that it is heard at once. A paused player takes it when
// it resumes.
bool CSoundFilePlayer::SetKeySemitones(int nSemitones) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager == nullptr) {
        return false;
    }
    const int nBefore = m_pManager->GetKeySemitones();
    const bool bOk = m_pManager->SetKeySemitones(nSemitones);
    if (bOk && m_pManager->GetKeySemitones() != nBefore) {
        RestartHeardLocked();
    }
    return bOk;
}

bool CSoundFilePlayer::SetTempo(double dRatio) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager == nullptr) {
        return false;
    }
    const double dBefore = m_pManager->GetTempo();
    const bool bOk = m_pManager->SetTempo(dRatio);
    if (bOk && m_pManager->GetTempo() != dBefore) {
        RestartHeardLocked();
    }
    return bOk;
}

// The volume stays on the playing stream: a level heard a little late is no harm.
bool CSoundFilePlayer::SetVolume(double dLinear) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pManager != nullptr && m_pManager->SetVolume(dLinear);
}

bool CSoundFilePlayer::SetVocalRemoval(bool bOn) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager == nullptr) {
        return false;
    }
    const bool bBefore = m_pManager->GetVocalRemoval();
    const bool bOk = m_pManager->SetVocalRemoval(bOn);
    if (bOk && bOn != bBefore) {
        RestartHeardLocked();
    }
    return bOk;
}

bool CSoundFilePlayer::SetVocalOptions(bool bMonoSafe, int nChannel) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pManager == nullptr) {
        return false;
    }
    if (m_pManager->SetVocalOptions(bMonoSafe, nChannel) && m_pManager->GetVocalRemoval() &&
        m_pManager->HasVocalRemover()) {
        RestartHeardLocked();
    }
    return true;
}

bool CSoundFilePlayer::GetVocalReading(double* pCorrelation, double* pCentreShare, double* pRmsDb) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pManager != nullptr && m_pManager->GetVocalReading(pCorrelation, pCentreShare, pRmsDb);
}

int64_t CSoundFilePlayer::Fill(uint8_t* pBuffer, int64_t nFrames) {
    std::lock_guard<std::mutex> source(m_sourceMutex);
    if (m_pSoundFile == nullptr) {
        return 0;
    }
    const int64_t nAlign = m_pSoundFile->GetBlockAlign();
    int64_t nDone = 0;
    bool bWrapped = false;
    while (nDone < nFrames) {
        int64_t nWant = nFrames - nDone;
        if (m_nRangeEnd >= 0) {
            nWant = std::min(nWant, m_nRangeEnd - m_pSoundFile->GetPosition());
        }
        const int64_t nGot = nWant > 0 ? m_pSoundFile->Read(pBuffer + nDone * nAlign, nWant) : 0;
        if (nGot > 0) {
            nDone += nGot;
            bWrapped = false;
            continue;
        }
        // The end of the range or the source; a loop goes round unless the range is empty.
        if (!m_bLoop || bWrapped) {
            break;
        }
        m_pSoundFile->Seek(m_nRangeStart, SOUND_SEEK_SET);
        const Anchor wrap{m_nDeviceFrames + nDone, m_pSoundFile->GetPosition()};
        std::lock_guard<std::mutex> anchors(m_anchorMutex);
        m_anchors.push_back(wrap);
        bWrapped = true;
    }
    m_nDeviceFrames += nDone;
    return nDone;
}

}  // namespace tindlib
