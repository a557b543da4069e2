// CSeekControls: two actions and the video's keys let through to them.
#include "player/app/SeekControls.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

// Builds both actions before filtering the video, because eventFilter reads their shortcuts.
CSeekControls::CSeekControls(QWidget* pDialog, QWidget* pVideo, std::function<void(double)> seekBy)
    : m_pVideo(pVideo), m_seekBy(std::move(seekBy)) {
    // Each action belongs to this object but is added to pDialog, where its shortcut is heard;
    // triggering it passes dStep to m_seekBy, so Back gives -5.0 and On gives 5.0.
    auto make = [this, pDialog](const char* pszText, QKeySequence shortcut, double dStep) {
        auto* pAction = new QAction(QString::fromLatin1(pszText), this);
        pAction->setShortcut(shortcut);
        // The full-screen view is a window of its own: the shortcuts work in every one.
        pAction->setShortcutContext(Qt::ApplicationShortcut);
        connect(pAction, &QAction::triggered, this, [this, dStep] { m_seekBy(dStep); });
        pDialog->addAction(pAction);
        return pAction;
    };
    m_pBack = make("Back 5 seconds", QKeySequence(Qt::SHIFT | Qt::Key_Left), -kStepSeconds);
    m_pForward = make("On 5 seconds", QKeySequence(Qt::SHIFT | Qt::Key_Right), kStepSeconds);
    if (m_pVideo != nullptr) {
        m_pVideo->installEventFilter(this);
    }
}

// Because m_pVideo is a QPointer, a video widget already destroyed reads as null here, and no
// filter is removed from it.
CSeekControls::~CSeekControls() {
    if (m_pVideo != nullptr) {
        m_pVideo->removeEventFilter(this);
    }
}

void CSeekControls::AddToMenu(QMenu* pMenu) const {
    pMenu->addAction(m_pBack);
    pMenu->addAction(m_pForward);
}

// Ignoring the ShortcutOverride and returning true stops the video from claiming Shift+Left or
// Shift+Right, so the application-wide shortcut fires; every other event passes on unchanged.
bool CSeekControls::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pVideo && pEvent->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(pEvent)->keyCombination());
        if (pressed == m_pBack->shortcut() || pressed == m_pForward->shortcut()) {
            pEvent->ignore();
            return true;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
