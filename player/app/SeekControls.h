// CSeekControls: the seek commands (Shift+Left and Shift+Right, five seconds back and on),
// with application-wide shortcuts so that they work in the full-screen view too.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// UI thread only.
class CSeekControls : public QObject {
    Q_OBJECT

public:
    // How far one press moves, in seconds.
    static constexpr double kStepSeconds = 5.0;

    // The actions go into pDialog (for their shortcuts); the video's keys are let through to
    // them. seekBy receives the signed step. Both widgets outlive this.
    CSeekControls(QWidget* pDialog, QWidget* pVideo, std::function<void(double)> seekBy);
    ~CSeekControls() override;
    CSeekControls(const CSeekControls&) = delete;
    CSeekControls& operator=(const CSeekControls&) = delete;

    void AddToMenu(QMenu* pMenu) const;
    QAction* GetBackAction() const { return m_pBack; }
    QAction* GetForwardAction() const { return m_pForward; }

    // The video claims every key for itself; these shortcuts are let through.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QAction* m_pBack = nullptr;
    QAction* m_pForward = nullptr;
    QPointer<QWidget> m_pVideo;
    std::function<void(double)> m_seekBy;
};
