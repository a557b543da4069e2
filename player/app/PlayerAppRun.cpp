// CPlayerApp::Run: the main dialog, run modally to its end, closed by the exit signals as
// its Close button would close it. Apart from the rest of the application object, which the
// dialog uses, so that the two files do not call each other.
#include <QApplication>
#include <QDialog>

#include "player/app/ExitSignals.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"

int CPlayerApp::Run() {
    CPlayerDlg dlg;
    m_pMainWnd = &dlg;
    // A signal to end closes the player as its Close button would: playback stops, the
    // unpacked track goes and the settings are kept. Dialogs open over the player close
    // first, so that their event loops give way to the main one.
    const CExitSignals exitSignals([&dlg](int) {
        for (QWidget* pWindow : QApplication::topLevelWidgets()) {
            auto* pDialog = qobject_cast<QDialog*>(pWindow);
            if (pDialog != nullptr && pDialog != &dlg && pDialog->isVisible()) {
                pDialog->reject();
            }
        }
        dlg.done(QDialog::Rejected);
    });
    const int nResult = dlg.exec();
    m_pMainWnd = nullptr;
    return nResult;
}
