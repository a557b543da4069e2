// CHyperLink2: link look and opening the URL.
#include "tindlib/ui/HyperLink2.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tindlib {

CHyperLink2::CHyperLink2(QWidget* pParent) : QLabel(pParent) {
    ApplyStyle();
}

CHyperLink2::CHyperLink2(const QString& strText, QWidget* pParent) : QLabel(strText, pParent) {
    ApplyStyle();
}

void CHyperLink2::SetURL(const QString& strUrl) {
    const QUrl url = QUrl::fromUserInput(strUrl);
    // A blank or invalid input leaves m_url empty, which drops the link look. A caption set before
    // is kept, because the URL's text fills the label only when it has none.
    m_url = strUrl.trimmed().isEmpty() || !url.isValid() ? QUrl() : url;
    if (text().isEmpty()) {
        setText(m_url.toString());
    }
    ApplyStyle();
}

bool CHyperLink2::Open() const {
    if (m_url.isEmpty()) {
        return false;
    }
    // When an opener is set it replaces the desktop services, and its result is returned.
    return m_opener ? m_opener(m_url) : QDesktopServices::openUrl(m_url);
}

void CHyperLink2::ApplyStyle() {
    // Plain text only: a label's text must not be read as markup or a link of its own.
    setTextFormat(Qt::PlainText);
    QFont f = font();
    const bool bLink = !m_url.isEmpty();
    f.setUnderline(bLink);
    setFont(f);
    QPalette pal = palette();
    // The plain colour comes from a fresh palette, because the current one may still hold the link
    // colour from an earlier call.
    pal.setColor(QPalette::WindowText,
                 bLink ? pal.color(QPalette::Link) : QPalette().color(QPalette::WindowText));
    setPalette(pal);
    setCursor(bLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(bLink ? m_url.toString() : QString());
    // Only a link takes Tab focus, so the Enter and Space handling below applies to links alone.
    setFocusPolicy(bLink ? Qt::TabFocus : Qt::NoFocus);
}

void CHyperLink2::mousePressEvent(QMouseEvent* pEvent) {
    m_bPressed = pEvent->button() == Qt::LeftButton;
    QLabel::mousePressEvent(pEvent);
}

void CHyperLink2::mouseReleaseEvent(QMouseEvent* pEvent) {
    // A click needs a left press followed by a left release inside the label, so dragging off
    // cancels it.
    const bool bClick = m_bPressed && pEvent->button() == Qt::LeftButton &&
                        rect().contains(pEvent->position().toPoint());
    m_bPressed = false;
    if (bClick) {
        Open();
    }
    QLabel::mouseReleaseEvent(pEvent);
}

void CHyperLink2::keyPressEvent(QKeyEvent* pEvent) {
    // These keys are consumed even with no URL set, in which case Open simply returns false.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter ||
        pEvent->key() == Qt::Key_Space) {
        Open();
        return;
    }
    QLabel::keyPressEvent(pEvent);
}

}  // namespace tindlib
