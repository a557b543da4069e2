// CPlayerDlg's commands on the UI thread: the full-screen switch and the window's part of
// the transport (Play/Pause, Stop, the time label).
#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include "player/app/ButtonIcons.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/app/PositionBar.h"
#include "player/cdg/view/CdgView.h"

void CPlayerDlg::OnFullScreen() {
    if (m_pView == nullptr) {
        return;
    }
    m_pTransport->SetSwitchingView(true);
    const bool bFullScreen = !m_pView->IsFullScreen();
    m_pView->SetFullScreen(bFullScreen);
    PlaceView();
    if (!bFullScreen) {
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    m_pTransport->SetSwitchingView(false);
    // The pointer is hidden exactly while the view covers the screen.
    if (bFullScreen && !m_bCursorHidden) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        m_bCursorHidden = true;
    } else if (!bFullScreen && m_bCursorHidden) {
        QGuiApplication::restoreOverrideCursor();
        m_bCursorHidden = false;
    }
}

void CPlayerDlg::OnPlayPause() {
    const auto hold = m_pTransport->Hold();
    if (m_app.GetSoundFile() == nullptr) {
        return;
    }
    SetPlayImage(m_pTransport->TogglePlayback());
}

void CPlayerDlg::OnStop() {
    const auto hold = m_pTransport->Hold();
    m_bPlayWhenAudioJoins = false;  // audio still opening joins stopped
    m_pTransport->Stop();
    StopWindowWork();
}

void CPlayerDlg::OnSeek(double dSeconds) {
    const auto hold = m_pTransport->Hold();
    if (m_app.GetSoundFile() == nullptr) {
        return;
    }
    const double dEnd = m_pTransport->GetDuration();
    m_pTransport->SeekTo(std::clamp(dSeconds, 0.0, std::max(dEnd, 0.0)));
}

void CPlayerDlg::OnSeekBy(double dStep) {
    OnSeek(m_app.GetPlayer().GetPositionInSeconds() + dStep);
}

void CPlayerDlg::StopWindowWork() {
    SetPlayImage(false);
    if (m_pView != nullptr && m_pView->IsFullScreen()) {
        OnFullScreen();
    }
}

void CPlayerDlg::SetPlayImage(bool bPause) {
    if (m_pPlay != nullptr) {
        m_pPlay->setIcon(MakeButtonIcon(bPause ? EButtonPicture::Pause : EButtonPicture::Play));
    }
}

void CPlayerDlg::ShowTime(int nSeconds) {
    m_pTime->setText(
        QStringLiteral("%1:%2").arg(nSeconds / 60).arg(nSeconds % 60, 2, 10, QLatin1Char('0')));
    if (m_pPosition != nullptr) {
        // The audio's length may be known only once it has opened.
        m_pPosition->SetDuration(m_pTransport->GetDuration());
        m_pPosition->SetPosition(m_app.GetPlayer().GetPositionInSeconds());
    }
}
