// CPositionBar: the position bar under the video; shows where the track is and asks for a
// seek when it is clicked or dragged.
#pragma once

#include <QSlider>

// UI thread only. Values are milliseconds of the track.
class CPositionBar : public QSlider {
    Q_OBJECT

public:
    explicit CPositionBar(QWidget* pParent = nullptr);

    // The track's length in seconds (0: no track; the bar is then disabled).
    void SetDuration(double dSeconds);
    double GetDuration() const { return maximum() / 1000.0; }
    // Where the track is now, in seconds; ignored while the user drags the handle.
    void SetPosition(double dSeconds);
    double GetPosition() const { return value() / 1000.0; }
    // The bar's value at a point of the widget (x in widget coordinates), in seconds.
    double SecondsAt(int x) const;

signals:
    // The user asks to play from dSeconds: a click anywhere on the bar, or the handle let go.
    void SeekRequested(double dSeconds);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    int m_nClickedValue = -1;  // the value a click jumped to, until the button is let go
};
