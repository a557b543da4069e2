// CPlayerDlg's other ways to a track: dropped files and the recent tracks.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "library/LibraryPath.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/app/RecentTracks.h"
#include "player/cdg/view/CdgView.h"
#include "player/librarywindow/LibraryWindow.h"
#include "player/paths/PathUtil.h"
#include "player/track/TrackOpening.h"
#include "player/util/DisplayText.h"
#include "player/util/ResourceStrings.h"

namespace {

// Widest a recent track's path may be drawn in the menu.
constexpr int kRecentTextWidth = 480;

QString FileName(const QString& strPath) {
    return QFileInfo(strPath).fileName();
}

bool IsTrackFileName(const QString& strName) {
    return TrackKindOf(strName.toStdString()).has_value();
}

}  // namespace

CLibraryWindow* CPlayerDlg::GetLibraryWindow() const {
    return m_pLibraryWindow;
}

void CPlayerDlg::OnLibrary() {
    if (m_pLibraryWindow == nullptr) {
        m_pLibraryWindow = new CLibraryWindow(library::DefaultLibraryPath(), this);
        connect(m_pLibraryWindow, &CLibraryWindow::TrackChosen, this,
                [this](const QString& strPath) { OpenChosenTrack(strPath.toStdString()); });
    }
    m_pLibraryWindow->show();
    m_pLibraryWindow->raise();
    m_pLibraryWindow->activateWindow();
}

QString CPlayerDlg::DroppedTrack(const QMimeData* pData) {
    if (pData == nullptr || !pData->hasUrls()) {
        return QString();
    }
    // Several files dropped (a track with its music, say): the first track among them.
    for (const QUrl& url : pData->urls()) {
        if (url.isLocalFile() && IsTrackFileName(url.toLocalFile())) {
            return url.toLocalFile();
        }
    }
    return QString();
}

void CPlayerDlg::EnableTrackDrops() {
    setAcceptDrops(true);
    if (m_pView != nullptr) {
        // Full screen the view is a window of its own, so its drags come here through
        // the filter rather than up the widget tree.
        m_pView->setAcceptDrops(true);
        m_pView->installEventFilter(this);
    }
}

bool CPlayerDlg::HandleTrackDrag(QEvent* pEvent) {
    auto* pDrop = static_cast<QDropEvent*>(pEvent);
    const QString strTrack = DroppedTrack(pDrop->mimeData());
    if (strTrack.isEmpty()) {
        // Refused: the pointer shows the drop is not taken.
        pDrop->ignore();
        return true;
    }
    pDrop->acceptProposedAction();
    if (pEvent->type() == QEvent::Drop) {
        // After the drop has finished, so that a message box does not hold the drag.
        const std::string strPath = strTrack.toStdString();
        QMetaObject::invokeMethod(
            this, [this, strPath] { OpenChosenTrack(strPath); }, Qt::QueuedConnection);
    }
    return true;
}

bool CPlayerDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pView &&
        (pEvent->type() == QEvent::DragEnter || pEvent->type() == QEvent::DragMove ||
         pEvent->type() == QEvent::Drop)) {
        return HandleTrackDrag(pEvent);
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CPlayerDlg::dragEnterEvent(QDragEnterEvent* pEvent) {
    HandleTrackDrag(pEvent);
}

void CPlayerDlg::dragMoveEvent(QDragMoveEvent* pEvent) {
    HandleTrackDrag(pEvent);
}

void CPlayerDlg::dropEvent(QDropEvent* pEvent) {
    HandleTrackDrag(pEvent);
}

void CPlayerDlg::AddRecentTracksMenu(QMenu* pMenu) {
    QMenu* pRecent = pMenu->addMenu(QCoreApplication::translate("Quillet", "&Recent tracks"));
    const QStringList tracks = CRecentTracks::Load();
    pRecent->setEnabled(!tracks.isEmpty());
    const QFontMetrics metrics(pRecent->font());
    for (int i = 0; i < tracks.size(); ++i) {
        QString strText = metrics.elidedText(tracks[i], Qt::ElideMiddle, kRecentTextWidth);
        strText.replace(QLatin1Char('&'), QLatin1String("&&"));
        // Numbered 1 to 9 and 0, as their keys lie on the keyboard.
        const QString strNumber = QString::number((i + 1) % 10);
        QAction* pAction = pRecent->addAction(QStringLiteral("&%1 %2").arg(strNumber, strText));
        pAction->setData(tracks[i]);
        pAction->setToolTip(tracks[i]);
        const QString strPath = tracks[i];
        connect(pAction, &QAction::triggered, this, [this, strPath] { OnRecentTrack(strPath); });
    }
}

void CPlayerDlg::OnRecentTrack(const QString& strPath) {
    if (!FileExists(strPath.toStdString())) {
        CRecentTracks::Remove(strPath);
        ReportMessage(
            IDS_CANNOT_OPEN, kMessageError,
            FileName(strPath) + QStringLiteral(": ") +
                QCoreApplication::translate("Quillet",
                                            "no longer there; it has been taken off the recent "
                                            "tracks"));
        return;
    }
    OpenChosenTrack(strPath.toStdString());
}
