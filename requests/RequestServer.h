// CRequestServer: the host window's handle on the phones' server. Made and used on the UI
// thread; the server itself runs on a thread of its own with its own library connection
// and CRotation, so nothing here waits on a phone or on the database.
//
//   server.Start(settings);   // started(url) or failed(why) follow
//   server.SetRules(rules);   // approval, intake, per-singer limit, hidden, blocked
//   server.NewJoinCode();     // old addresses stop working at once
//   server.Url(); server.QrCode();
//   server.Stop();
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include "requests/Mailbox.h"
#include "requests/RequestDesk.h"
#include "requests/RequestSettings.h"

namespace requests {

class CRequestHttp;

class CRequestServer : public QObject {
    Q_OBJECT
public:
    explicit CRequestServer(QObject* pParent = nullptr);
    ~CRequestServer() override;

    // Starts listening (stopping a server already running). The join code is the one made
    // on this handle before, else tonight's as kept in the library, else a new one.
    void Start(const RequestSettings& settings);
    // Closes every connection and ends the server's thread; waits at most for the request
    // being answered (bounded by the database's short busy time-out).
    void Stop();
    bool IsRunning() const { return m_pThread != nullptr; }

    void SetRules(const RequestRules& rules);
    QString NewJoinCode();
    // Empty until started.
    QString JoinCode() const { return m_strCode; }
    // "http://ADDRESS:PORT/?code=CODE"; empty until started. With every IPv4 address
    // listened on, the first that is not loopback is shown (the one phones can reach).
    QString Url() const;
    QImage QrCode(int nMinPixels = 720) const;
    quint16 Port() const { return m_nPort; }

    // What is left of the song being sung (the rotation's performance id), for the phones'
    // estimated waits; the time it was measured goes with it.
    void SetSongLeft(qint64 nPerformance, qint64 nLeftMs);

    // Requests waiting for approval: sent to the server's thread, the outcome comes back
    // as rotationChanged (approved) or nothing (declined or gone).
    void Approve(qint64 nId);
    void Decline(qint64 nId);
    // Asks for every request waiting for approval: pendingRequests follows.
    void ListPending();

signals:
    void started(const QString& strUrl);
    void failed(const QString& strWhy);
    void rotationChanged();
    void requestWaiting(const requests::PendingRequest& request);
    void approveFailed(qint64 nId, const QString& strWhy);
    void pendingRequests(const QList<requests::PendingRequest>& pending);

private slots:
    void DrainInbox() { m_inbox.Drain(); }

private:
    // From the server's thread: runs call on the UI thread.
    void ToUi(std::function<void()> call) { m_inbox.Post(this, "DrainInbox", std::move(call)); }

    // Set by the server's destructor on its thread; Stop waits for it.
    struct Gone {
        std::mutex lock;
        std::condition_variable changed;
        bool bGone = false;  // guarded by lock
    };

    CMailbox m_inbox;
    std::shared_ptr<Gone> m_pGone;
    QThread* m_pThread = nullptr;
    CRequestHttp* m_pHttp = nullptr;  // lives on m_pThread
    QString m_strCode;
    QString m_strHost;
    quint16 m_nPort = 0;
};

}  // namespace requests
