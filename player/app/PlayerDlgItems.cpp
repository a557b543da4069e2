// CPlayerDlg's items: its controls by id, dialog units, the video window's place, and
// what it tells the user (messages and the notice line). Calls nothing else of the dialog.
#include <QLabel>

#include "player/app/PlayerDlg.h"
#include "player/cdg/view/CdgView.h"
#include "player/util/DisplayText.h"
#include "player/util/DlgItem.h"
#include "player/util/ResourceStrings.h"

QRect CPlayerDlg::MapDialogRect(int nLeft, int nTop, int nWidth, int nHeight) const {
    // As the templates were drawn: x units are a quarter of the font's average character
    // width, y units an eighth of its height.
    const QFontMetrics metrics(font());
    const int nAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int nBaseX = (nAlphabet / 26 + 1) / 2;
    const int nBaseY = metrics.height();
    auto mapX = [nBaseX](int n) { return (n * nBaseX * 2 + 4) / 8; };
    auto mapY = [nBaseY](int n) { return (n * nBaseY * 2 + 8) / 16; };
    const int nLeftPx = mapX(nLeft);
    const int nTopPx = mapY(nTop);
    return QRect(nLeftPx, nTopPx, mapX(nLeft + nWidth) - nLeftPx, mapY(nTop + nHeight) - nTopPx);
}

QWidget* CPlayerDlg::GetDlgItem(int nId) const {
    return ::GetDlgItem(this, nId);
}

void CPlayerDlg::PlaceView() {
    QWidget* pVideo = GetDlgItem(IDC_VIDEO);
    if (m_pView == nullptr || m_pView->IsFullScreen() || pVideo == nullptr) {
        return;
    }
    // Windowed, the view is a child of the dialog, so it moves with it by itself.
    m_pView->setGeometry(pVideo->geometry());
    m_pView->raise();
    m_pView->update();
}

void CPlayerDlg::SetMessageHook(std::function<void(int, int, const QString&)> hook) {
    m_messageHook = std::move(hook);
}

void CPlayerDlg::ReportMessage(int nStringId, int nType, const QString& strDetail) {
    if (m_messageHook) {
        m_messageHook(nStringId, nType, strDetail);
    } else {
        ShowMessage(nStringId, nType, this, strDetail);
    }
}

void CPlayerDlg::ShowNotice(const QString& strText, const QString& strDetail) {
    auto* pNotice = qobject_cast<QLabel*>(GetDlgItem(IDC_NOTICE));
    if (pNotice == nullptr) {
        return;
    }
    if (m_strNotice.isNull()) {
        m_strNotice = pNotice->text();
    }
    pNotice->setText(strText.isEmpty() ? m_strNotice : strText);
    pNotice->setToolTip(strText.isEmpty() ? QString() : strDetail);
}

QString CPlayerDlg::GetNotice() const {
    const auto* pNotice = qobject_cast<const QLabel*>(GetDlgItem(IDC_NOTICE));
    return pNotice != nullptr ? pNotice->text() : QString();
}
