/*
 * Runs one look at a time for queued songs whose files are missing. Start claims the running flag
 * and joins the previous, finished thread. It then starts a thread that opens a rotation of its
 * own, waiting up to 1000 ms on a busy database, reads the missing songs and posts the list to the
 * receiver's thread. If the open or the read fails, nothing is posted.
 */
#include "player/hostwindow/MissingCheck.h"

#include <QMetaObject>
#include <QObject>

#include "host/Rotation.h"

CMissingCheck::CMissingCheck(std::string strDb, QObject* pReceiver, Done done)
    : m_strDb(std::move(strDb)), m_pReceiver(pReceiver), m_done(std::move(done)) {}

CMissingCheck::~CMissingCheck() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CMissingCheck::Start() {
    // exchange returns the old value, so a Start made while a look is running returns at once and
    // leaves that look alone.
    if (m_bRunning.exchange(true)) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();  // the last look, finished
    }
    QObject* pReceiver = m_pReceiver.data();
    if (pReceiver == nullptr) {
        m_bRunning = false;
        return;
    }
    m_thread = std::thread([this, pReceiver] {
        std::vector<host::MissingSong> missing;
        bool bLooked = false;
        host::RotationOptions options;
        options.nBusyTimeoutMs = 1000;
        std::string strError;
        if (auto pRotation = host::CRotation::Open(m_strDb, options, strError)) {
            try {
                missing = pRotation->MissingSongs();
                bLooked = true;
            } catch (const host::RotationError&) {
                bLooked = false;  // the next look tries again
            }
        }
        if (bLooked) {
            // Queued, never waited for; dropped if the window is gone meanwhile.
            QMetaObject::invokeMethod(
                pReceiver, [done = m_done, missing] { done(missing); }, Qt::QueuedConnection);
        }
        // The flag is cleared last, after posting, so Start cannot join or replace a thread that
        // is still running.
        m_bRunning = false;
    });
}
