// CPositionBar: a click jumps to its point and goes on as a drag; letting go seeks.
#include "player/app/PositionBar.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Whole milliseconds: a track of hours still fits in an int.
int ToValue(double dSeconds) {
    if (!std::isfinite(dSeconds) || dSeconds <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(std::round(dSeconds * 1000.0), 2.0e9));
}

}  // namespace

CPositionBar::CPositionBar(QWidget* pParent) : QSlider(Qt::Horizontal, pParent) {
    // The keys belong to the dialog's shortcuts (Shift+Left/Right seek in every window).
    setFocusPolicy(Qt::NoFocus);
    setRange(0, 0);
    setEnabled(false);
    setTracking(false);
    setAccessibleName(QStringLiteral("Position"));
    connect(this, &QSlider::sliderReleased, this, [this] {
        // A click that jumped has asked already, unless the handle moved since.
        if (sliderPosition() != m_nClickedValue) {
            emit SeekRequested(sliderPosition() / 1000.0);
        }
        m_nClickedValue = -1;
    });
}

void CPositionBar::SetDuration(double dSeconds) {
    const int nMax = ToValue(dSeconds);
    if (nMax != maximum()) {
        setRange(0, nMax);
    }
    setEnabled(nMax > 0);
}

void CPositionBar::SetPosition(double dSeconds) {
    if (!isSliderDown()) {
        setValue(ToValue(dSeconds));
    }
}

double CPositionBar::SecondsAt(int x) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels from half a handle inside the groove's one end to the other.
    const int nSpan = groove.width() - handle.width();
    const int nFrom = x - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), nFrom, std::max(nSpan, 1)) /
           1000.0;
}

void CPositionBar::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && isEnabled()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(pEvent->position().toPoint())) {
            // Straight to the point clicked, rather than a page's step towards it; the
            // handle is then under the pointer and the press goes on as a drag.
            const double dSeconds = SecondsAt(pEvent->position().toPoint().x());
            setValue(ToValue(dSeconds));
            m_nClickedValue = value();
            emit SeekRequested(dSeconds);
        }
    }
    QSlider::mousePressEvent(pEvent);
}
