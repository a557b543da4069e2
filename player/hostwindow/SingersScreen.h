// CSingersScreen: what the singers see, full screen on the display the host chose (a window
// the host places when there is one display): the picture while a song plays, and between
// songs who is up next and what they sing, with the countdown, and the requests page's QR
// code while phones may ask for songs. Every text is drawn as plain text.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;
class QScreen;

// What the singers' screen shows between songs.
struct SingersBoard {
    QStringList upNext;    // "Ann — Song (Artist)", the next singer first
    QString strCountdown;  // "0:27", "Starting...", or empty (held, nothing to count)
    // While phones may ask for songs: the page's address and its QR code.
    QString strJoinUrl;
    QImage joinCode;
};

// Draws the picture (4:3, centred on black) or the board over rect.
void PaintSingersScreen(QPainter& painter, const QRect& rect, const QImage& picture, bool bPicture,
                        const SingersBoard& board);

// UI thread only.
class CSingersScreen : public QWidget {
    Q_OBJECT

public:
    explicit CSingersScreen(QWidget* pParent);

    // Shows itself full screen on pScreen; windowed (a size the host can change) when
    // pScreen is null.
    void ShowOn(QScreen* pScreen);
    // The picture while a song plays; the board between songs.
    void ShowPicture(const QImage& picture);
    void ShowBoard(const SingersBoard& board);
    bool IsShowingPicture() const { return m_bPicture; }
    const SingersBoard& Board() const { return m_board; }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_picture;
    SingersBoard m_board;
    bool m_bPicture = false;
};

// A small copy of the singers' screen for the host window.
class CSingersPreview : public QWidget {
public:
    CSingersPreview(const CSingersScreen& screen, QWidget* pParent);
    QSize sizeHint() const override { return {240, 180}; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    const CSingersScreen& m_screen;
};
