/*
 * Draws the singers' screen through one free function shared by the full-screen window and the
 * host's preview, so both lay out the same state the same way. CSingersScreen holds either a
 * picture or a board and repaints only when what it shows has changed. CSingersPreview keeps a
 * reference to a screen and paints from its picture, flag and board, so the screen must outlive
 * the preview.
 */
#include "player/hostwindow/SingersScreen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

void PaintSingersScreen(QPainter& painter, const QRect& rect, const QImage& picture, bool bPicture,
                        const SingersBoard& board) {
    painter.fillRect(rect, Qt::black);
    if (bPicture) {
        // In picture mode with no picture yet, the black fill is all that shows.
        if (picture.isNull()) {
            return;
        }
        // The largest 4:3 rectangle that fits, centred.
        int nWidth = rect.width();
        // For a 1920x1080 rect the 4:3 height would be 1440, too tall, so it becomes 1080 and the
        // width 1440, leaving 240 px of black each side.
        int nHeight = nWidth * 3 / 4;
        if (nHeight > rect.height()) {
            nHeight = rect.height();
            nWidth = nHeight * 4 / 3;
        }
        const QRect target(rect.x() + (rect.width() - nWidth) / 2,
                           rect.y() + (rect.height() - nHeight) / 2, nWidth, nHeight);
        painter.drawImage(target, picture);
        return;
    }
    // A line is a twelfth of the height, at least 8 px: 1080 px gives 90 px lines with 60 px text.
    const int nLine = std::max(8, rect.height() / 12);
    QFont font = painter.font();
    font.setPixelSize(nLine * 2 / 3);
    painter.setFont(font);
    int nTextWidth = rect.width() - nLine;
    if (!board.joinCode.isNull() && !board.strJoinUrl.isEmpty()) {
        // The QR code on the right, as large as the screen allows beside the names: a
        // phone scans it from a few metres.
        const int nSide = std::min(rect.height() - 3 * nLine, rect.width() * 2 / 5);
        if (nSide > 0) {
            const QRect code(rect.right() - nLine / 2 - nSide, rect.y() + nLine, nSide, nSide);
            painter.drawImage(code, board.joinCode);
            painter.setPen(Qt::white);
            painter.drawText(QRect(code.x(), code.bottom() + nLine / 4, nSide, nLine),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                             QObject::tr("Scan to ask for a song"));
            QFont small = font;
            small.setPixelSize(std::max(6, nLine / 3));
            painter.setFont(small);
            painter.drawText(
                QRect(rect.x() + nLine / 2, code.bottom() + nLine, rect.width() - nLine, nLine),
                Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, board.strJoinUrl);
            painter.setFont(font);
            // The names' column narrows by the code's side plus a gap, so names never run under
            // it.
            nTextWidth -= nSide + nLine / 2;
        }
    }
    painter.setPen(QColor(255, 220, 90));
    int nY = rect.y() + nLine;
    const auto line = [&](const QString& strText) {
        painter.drawText(QRect(rect.x() + nLine / 2, nY, nTextWidth, nLine),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, strText);
        nY += nLine;
    };
    // With nobody queued only the invitation shows, with no countdown or list.
    if (board.upNext.isEmpty()) {
        line(QObject::tr("Sign up to sing!"));
        return;
    }
    line(QObject::tr("Up next: %1").arg(board.upNext.front()));
    if (!board.strCountdown.isEmpty()) {
        painter.setPen(Qt::white);
        line(board.strCountdown);
    }
    painter.setPen(QColor(200, 200, 200));
    nY += nLine / 2;
    // Later singers are numbered from 2, and the list stops at the last whole line that fits above
    // the bottom edge.
    for (qsizetype n = 1; n < board.upNext.size() && nY + nLine <= rect.bottom(); ++n) {
        line(QStringLiteral("%1. %2").arg(n + 1).arg(board.upNext[n]));
    }
}

CSingersScreen::CSingersScreen(QWidget* pParent)
    : QWidget(pParent, Qt::Window | Qt::WindowDoesNotAcceptFocus) {
    setWindowTitle(tr("Singers' screen"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The keyboard stays with the host: showing the singers' screen never takes it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(640, 480);
}

void CSingersScreen::ShowOn(QScreen* pScreen) {
    if (pScreen == nullptr) {
        // Windowed, the frameless hint is dropped so the host can move and resize it.
        setWindowFlags(Qt::Window | Qt::WindowDoesNotAcceptFocus);
        showNormal();
        return;
    }
    // The screen is set before the window goes full screen, else it covers the host's.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // The native window may not exist before the first show, so the widget's own screen is set as
    // well.
    if (QWindow* pWindow = windowHandle()) {
        pWindow->setScreen(pScreen);
    }
    setScreen(pScreen);
    setGeometry(pScreen->geometry());
    // As showFullScreen, without its activation.
    setWindowState(windowState() | Qt::WindowFullScreen);
    show();
}

void CSingersScreen::ShowPicture(const QImage& picture) {
    // cacheKey follows the image's shared data, so handing over the same QImage again causes no
    // repaint.
    const bool bChanged = !m_bPicture || picture.cacheKey() != m_picture.cacheKey();
    m_bPicture = true;
    m_picture = picture;
    if (bChanged) {
        update();
    }
}

void CSingersScreen::ShowBoard(const SingersBoard& board) {
    // Only the texts are compared: a new QR image with the same address does not on its own cause
    // a repaint.
    const bool bChanged = m_bPicture || board.upNext != m_board.upNext ||
                          board.strCountdown != m_board.strCountdown ||
                          board.strJoinUrl != m_board.strJoinUrl;
    m_bPicture = false;
    m_board = board;
    if (bChanged) {
        update();
    }
}

void CSingersScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSingersScreen(painter, rect(), m_picture, m_bPicture, m_board);
}

CSingersPreview::CSingersPreview(const CSingersScreen& screen, QWidget* pParent)
    : QWidget(pParent), m_screen(screen) {
    // The minimum keeps the 4:3 shape the picture is drawn in.
    setMinimumSize(160, 120);
}

void CSingersPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSingersScreen(painter, rect(), m_screen.Picture(), m_screen.IsShowingPicture(),
                       m_screen.Board());
}
