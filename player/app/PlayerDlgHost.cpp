// CPlayerDlg's host mode: the host window, and the playback it drives through the dialog.
#include <cstdio>
#include <memory>

#include <QAction>

#include "library/LibraryPath.h"
#include "player/app/KaraokeControls.h"
#include "player/app/KaraokeSettings.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/cdg/view/CdgView.h"
#include "player/hostwindow/HostWindow.h"
#include "player/hostwindow/RequestsPanel.h"

void CPlayerDlg::OnHostMode() {
    if (m_pHostWindow == nullptr) {
        m_pHostWindow = new CHostWindow(*this, library::DefaultLibraryPath(), this);
        if (m_app.m_bRequests) {
            m_app.m_bRequests = false;  // once: the first host window of the run
            PrintRequestsAddress(*m_pHostWindow->Requests());
            m_pHostWindow->Requests()->SetOn(true, false);
        }
    }
    m_pHostWindow->show();
    m_pHostWindow->raise();
    m_pHostWindow->activateWindow();
}

void CPlayerDlg::PrintRequestsAddress(CRequestsPanel& panel) {
    // The first address only: what a script reads to put the page on a screen or a slip.
    auto pConnection = std::make_shared<QMetaObject::Connection>();
    *pConnection = connect(&panel, &CRequestsPanel::addressChanged, this,
                           [pConnection](const QString& strUrl) {
                               if (strUrl.isEmpty()) {
                                   return;
                               }
                               std::fprintf(stdout, "%s\n", strUrl.toUtf8().constData());
                               std::fflush(stdout);
                               QObject::disconnect(*pConnection);
                           });
    connect(&panel, &CRequestsPanel::startFailed, this, [](const QString& strWhy) {
        std::fprintf(stderr, "quillet: requests from phones: %s\n", strWhy.toUtf8().constData());
        std::fflush(stderr);
    });
}

void CPlayerDlg::CloseHostMode() {
    delete m_pHostWindow.data();
}

CHostWindow* CPlayerDlg::GetHostWindow() const {
    return m_pHostWindow;
}

std::optional<uint64_t> CPlayerDlg::PlayTrack(const std::string& strPath) {
    OpenChosenTrack(strPath);
    if (m_strPath != strPath || !m_app.GetReader().IsOpen()) {
        return std::nullopt;
    }
    return m_nTrackSerial.load();
}

bool CPlayerDlg::IsPlaying() const {
    return m_app.GetPlayer().GetStatus() == tindlib::CSoundFilePlayer::kPlaying;
}

double CPlayerDlg::PositionSeconds() const {
    return m_app.GetPlayer().GetPositionInSeconds();
}

std::optional<int> CPlayerDlg::ApplyKey(int nSemitones, QString* pWhyNot) {
    if (!m_pKaraoke->IsKeyChangeAvailable(pWhyNot)) {
        return std::nullopt;
    }
    // Set once the track is open: now it would be stored as the last song's key, and the
    // song's own memory, restored as it opens, would then override it.
    m_nNextTrackKey = karaoke::ClampKey(nSemitones);
    return m_nNextTrackKey;
}

QList<QAction*> CPlayerDlg::KaraokeActions() const {
    QList<QAction*> actions;
    for (int n = 0; n < kKaraokeCommands; ++n) {
        actions.append(m_pKaraoke->GetAction(static_cast<EKaraokeCommand>(n)));
    }
    return actions;
}

QImage CPlayerDlg::Picture() const {
    return m_pView != nullptr ? m_pView->GetFrame() : QImage();
}
