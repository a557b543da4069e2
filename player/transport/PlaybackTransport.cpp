// CPlaybackTransport: the audio clock drives the packets; the tick repaints, fast-forwards
// and notices the end of the audio; the commands change the transport under one lock.
#include "player/transport/PlaybackTransport.h"

#include <cmath>
#include <thread>

#include "player/cdg/CdgScreen.h"
#include "player/cdg/CdgTiming.h"
#include "player/transport/TrackReader.h"
#include "tindlib/SoundFile.h"
#include "tindlib/SoundFilePlayer.h"

namespace {

using tindlib::CSoundFilePlayer;

constexpr auto kPollInterval = std::chrono::milliseconds(1);
// How long the loop rests after the packets ran out, for Stop to come round.
constexpr auto kEndRest = std::chrono::milliseconds(1000);
// Lets Play/Pause see the player's new status.
constexpr auto kStatusSettle = std::chrono::milliseconds(100);
// Longest rest of the loop while nothing plays; transport changes wake it.
constexpr auto kIdleRest = std::chrono::milliseconds(250);

}  // namespace

CPlaybackTransport::CPlaybackTransport(CSoundFilePlayer& player, CTrackReader& reader,
                                       CCdgScreen& screen, IListener& listener,
                                       std::function<double()> syncOffset)
    : m_player(player),
      m_reader(reader),
      m_screen(screen),
      m_listener(listener),
      m_syncOffset(std::move(syncOffset)) {}

void CPlaybackTransport::RunLoop() {
    int nLastSecond = -1;
    while (!m_bEndLoop) {
        const int nStatus = m_player.GetStatus();
        if (nStatus != CSoundFilePlayer::kStopped && !m_bSwitchingView && !m_reader.HasEnded() &&
            !ExecuteDuePackets(&nLastSecond)) {
            // Reported once: the reader stays ended, so the loop reads no further until
            // Stop has rewound it or another track is open.
            m_listener.OnPacketsEnded();
            if (IPlaybackObserver* pObserver = m_pObserver) {
                pObserver->OnStopPosted();
            }
            Rest(kEndRest, false);
        }
        if (nStatus == CSoundFilePlayer::kPlaying) {
            std::this_thread::sleep_for(kPollInterval);
        } else {
            // Nothing moves the clock: rest until a transport change says otherwise.
            Rest(kIdleRest, true);
        }
    }
    m_bLoopDone = true;
}

bool CPlaybackTransport::ExecuteDuePackets(int* pnLastSecond) {
    // The seek count before the clock: a seek moves the clock before it counts.
    const uint64_t nSeeks = m_nSeeks;
    const auto tRead = std::chrono::steady_clock::now();
    const double dPosition = m_player.GetPositionInSeconds();
    const double dDue = dPosition - (m_syncOffset ? m_syncOffset() : 0.0);
    const std::function<bool()> stillPlaying = [this, nSeeks] {
        return m_player.GetStatus() != CSoundFilePlayer::kStopped && m_nSeeks == nSeeks;
    };
    CTrackReader::EStep step = CTrackReader::EStep::NotDue;
    int32_t nIndex = 0;
    // One packet step at a time, so Stop and Open can rewind or reopen the reader between
    // two packets but never during one.
    while ((step = m_reader.Step(dDue, m_screen, stillPlaying, &nIndex)) ==
           CTrackReader::EStep::Executed) {
        if (IPlaybackObserver* pObserver = m_pObserver) {
            pObserver->OnPacketExecuted(nIndex, dPosition, tRead);
        }
        const int nSecond = static_cast<int>(dPosition);
        if (nSecond != *pnLastSecond) {
            *pnLastSecond = nSecond;
            m_listener.OnTimeChanged(nSecond);
        }
    }
    return step != CTrackReader::EStep::Ended;
}

void CPlaybackTransport::Rest(std::chrono::milliseconds limit, bool bWakeable) {
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, limit, [this, bWakeable] {
        return (bWakeable && m_bWakeRequested) || m_bEndLoop.load();
    });
    if (bWakeable) {
        m_bWakeRequested = false;
    }
}

void CPlaybackTransport::Wake() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_bWakeRequested = true;
    }
    m_wake.notify_all();
}

void CPlaybackTransport::EndLoop() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_bEndLoop = true;
    }
    m_wake.notify_all();
}

void CPlaybackTransport::Tick() {
    if (m_bSwitchingView || m_bOpening) {
        return;
    }
    if (m_bTickBusy.exchange(true)) {
        return;
    }
    if (m_bFastForwardHeld) {
        // Under the transport lock, so that a Stop or an Open cannot come between reading
        // the position and setting it: the step would land on the rewound or the new track.
        // A command holding the transport now takes this tick's step.
        std::unique_lock lock(m_transportMutex, std::try_to_lock);
        if (lock.owns_lock()) {
            m_player.SetPositionInSeconds(m_player.GetPositionInSeconds() + kFastForwardStep);
            Wake();  // a paused picture follows too
        }
    }
    // A frame is composed only when the screen's picture changed since the last one, and
    // counts as shown only once it was; the view repaints its last frame by itself.
    const uint64_t nChanges = m_screen.GetPictureChanges();
    if (nChanges != m_nShownChanges && m_listener.ShowFrame()) {
        m_nShownChanges = nChanges;
    }
    m_bTickBusy = false;

    const bool bHasOutput = m_player.HasOutput();
    if (bHasOutput != m_bHadOutput) {
        m_bHadOutput = bHasOutput;
        m_listener.OnOutputChanged(bHasOutput);
    }

    const int nDelay = m_nEndCheckDelay;
    if (nDelay == 1 && IsAudioOver()) {
        std::unique_lock lock(m_transportMutex, std::try_to_lock);
        // A command holding the transport decides for itself; look again next tick.
        if (lock.owns_lock() && m_nEndCheckDelay == 1 && IsAudioOver()) {
            Stop();
            m_listener.OnAudioEnded();
        }
    } else if (nDelay > 1) {
        // Counts down unless Play/Pause has just set the delay afresh.
        int nExpected = nDelay;
        m_nEndCheckDelay.compare_exchange_strong(nExpected, nDelay - 1);
    }
}

bool CPlaybackTransport::IsAudioOver() {
    // The player stopped by itself, or silence, which never runs dry, reached its length.
    const int nStatus = m_player.GetStatus();
    return nStatus == CSoundFilePlayer::kStopped ||
           (nStatus == CSoundFilePlayer::kPlaying &&
            m_player.GetPositionInSeconds() >= m_dAudioEnd);
}

bool CPlaybackTransport::TogglePlayback() {
    std::lock_guard lock(m_transportMutex);
    if (m_player.GetSoundFile() == nullptr) {
        return false;
    }
    m_nEndCheckDelay = kEndCheckTicks;
    if (m_player.GetStatus() == CSoundFilePlayer::kStopped) {
        m_reader.ClearEnd();
        m_player.PlayFile(-1, -1, false);
    } else {
        m_player.Pause();
    }
    Wake();
    std::this_thread::sleep_for(kStatusSettle);
    return m_player.GetStatus() == CSoundFilePlayer::kPlaying;
}

void CPlaybackTransport::Stop() {
    std::lock_guard lock(m_transportMutex);
    m_nEndCheckDelay = 0;
    m_player.Stop();
    m_reader.Rewind();
    m_screen.Clear();
}

bool CPlaybackTransport::SeekTo(double dSeconds) {
    std::lock_guard lock(m_transportMutex);
    if (m_player.GetSoundFile() == nullptr || !m_reader.IsOpen()) {
        return false;
    }
    if (!std::isfinite(dSeconds) || dSeconds < 0) {
        dSeconds = 0;
    }
    m_player.SetPositionInSeconds(dSeconds);
    // After the clock moved, before the packets follow it: a pass that read the old clock
    // finds the count changed at its next packet step, which waits for the reader below.
    ++m_nSeeks;
    const double dHeard = m_player.GetPositionInSeconds();
    const double dDue = dHeard - (m_syncOffset ? m_syncOffset() : 0.0);
    m_reader.SeekTo(CdgPacketsDueAt(dDue), m_screen);
    m_listener.OnTimeChanged(static_cast<int>(dHeard));
    Wake();  // a paused picture follows too
    return true;
}

double CPlaybackTransport::GetDuration() {
    const double dPackets = CdgPacketTime(m_reader.GetPacketCount());
    // Silence never runs dry: the tick ends it at its length.
    double dAudio = m_dAudioEnd;
    if (!std::isfinite(dAudio)) {
        tindlib::CSoundFile* pSource = m_player.GetSoundFile();
        const int64_t nFrames = pSource != nullptr ? pSource->GetLength() : 0;
        const auto nRate = pSource != nullptr ? pSource->GetFormat().nSamplesPerSec : 0;
        dAudio = nFrames > 0 && nRate > 0 ? static_cast<double>(nFrames) / nRate
                                          : std::numeric_limits<double>::infinity();
    }
    return std::min(dPackets, dAudio);
}

std::unique_lock<std::recursive_mutex> CPlaybackTransport::Hold() {
    return std::unique_lock(m_transportMutex);
}

int32_t CPlaybackTransport::GetPacketIndex() {
    return m_reader.GetPacketIndex();
}

bool CPlaybackTransport::HasPacketsEnded() const {
    return m_reader.HasEnded();
}
