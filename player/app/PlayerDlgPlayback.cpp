// CPlayerDlg's playback side: the playback thread and the tick run the transport, and its
// reports reach the window as queued calls. No widget is touched here.
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/cdg/view/CdgView.h"
#include "player/util/ResourceStrings.h"

void CPlayerDlg::PlaybackLoop() {
    m_pTransport->RunLoop();
}

void CPlayerDlg::OnTimerTick() {
    m_pTransport->Tick();
}

void CPlayerDlg::OnTimeChanged(int nSeconds) {
    QMetaObject::invokeMethod(
        this, [this, nSeconds] { ShowTime(nSeconds); }, Qt::QueuedConnection);
}

void CPlayerDlg::OnPacketsEnded() {
    // A track opened or rewound before the Stop comes round is not stopped.
    QMetaObject::invokeMethod(
        this,
        [this, nSerial = m_nTrackSerial.load()] {
            if (m_pTransport->HasPacketsEnded()) {
                OnStop();
                TrackEnded(nSerial);
            }
        },
        Qt::QueuedConnection);
}

void CPlayerDlg::OnAudioEnded() {
    // A Play that came in first has started the track again: it keeps its button and view.
    QMetaObject::invokeMethod(
        this,
        [this, nSerial = m_nTrackSerial.load()] {
            if (m_app.GetPlayer().GetStatus() == tindlib::CSoundFilePlayer::kStopped) {
                StopWindowWork();
                TrackEnded(nSerial);
            }
        },
        Qt::QueuedConnection);
}

void CPlayerDlg::OnOutputChanged(bool bHasOutput) {
    QMetaObject::invokeMethod(
        this,
        [this, bHasOutput] {
            const QString strNoOutput = LoadResourceString(IDS_NO_AUDIO_OUTPUT);
            if (!bHasOutput) {
                ShowNotice(strNoOutput, LoadResourceString(IDS_NO_AUDIO_OUTPUT_DETAIL));
            } else if (GetNotice() == strNoOutput) {
                ShowNotice(QString());  // the sound is back
            }
        },
        Qt::QueuedConnection);
}

void CPlayerDlg::TrackEnded(uint64_t nSerial) {
    if (nSerial == m_nTrackSerial && m_trackEnded) {
        m_trackEnded(nSerial);
    }
}

bool CPlayerDlg::ShowFrame() {
    return m_pView != nullptr && m_pView->Render();
}

int32_t CPlayerDlg::GetPacketIndex() {
    return m_pTransport->GetPacketIndex();
}
