// CRequestHttp: the phones' HTTP server on its own thread. Every request goes through the
// route table (404 for any other path, 405 for another method), then the join code (403),
// the body's size (413) and the phone's rate (429), and only then to the desk. Responses
// carry a Content-Security-Policy that allows only the page's own files.
#pragma once

#include <memory>

#include <QAbstractHttpServer>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "requests/Mailbox.h"
#include "requests/RateLimiter.h"
#include "requests/RequestDesk.h"
#include "requests/RequestSettings.h"

namespace requests {

class CGuardedTcpServer;

class CRequestHttp : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Lives on the thread it is made on; every call from that thread only.
    explicit CRequestHttp(QObject* pParent = nullptr);
    ~CRequestHttp() override;

    // Opens the library and listens; 0 with the reason on failure, else the port. An empty
    // strCode takes the night's (see CRequestDesk::NightCode).
    quint16 Start(const RequestSettings& settings, const QString& strCode, QString& strError);
    void SetRules(const RequestRules& rules);
    void SetCode(const QString& strCode);
    const QString& Code() const { return m_strCode; }
    CRequestDesk* Desk() { return m_pDesk.get(); }

    // Called last in the destructor, on the server's thread.
    void OnGone(std::function<void()> gone) { m_gone = std::move(gone); }

    // From any thread: runs call on the server's thread.
    void Post(std::function<void()> call) { m_inbox.Post(this, "DrainInbox", std::move(call)); }

signals:
    void rotationChanged();  // a phone's request changed it
    void requestWaiting(const requests::PendingRequest& request);

private slots:
    void DrainInbox() { m_inbox.Drain(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    void Reply(QTcpSocket* pSocket, int nStatus, const QByteArray& type, const QByteArray& body,
               bool bClose);
    void ReplyJson(QTcpSocket* pSocket, const DeskReply& reply, bool bClose);
    void OpenStream(QTcpSocket* pSocket);
    void Tick();

    CMailbox m_inbox;
    std::function<void()> m_gone;
    std::unique_ptr<CRequestDesk> m_pDesk;
    RequestSettings m_settings;
    QString m_strCode;
    CRateLimiter m_writes{10, 60000};
    CRateLimiter m_reads{300, 60000};
    CRateLimiter m_wrongCodes{20, 60000};
    QList<QPointer<QTcpSocket>> m_streams;
    QTimer* m_pTicker;  // a child: moves to the server's thread with it
    QByteArray m_fingerprint;
    int m_nTicks = 0;
};

}  // namespace requests

Q_DECLARE_METATYPE(requests::PendingRequest)
