// Starting and stopping the server's thread, and passing the host's changes to it by
// queued calls (never a blocking call between the threads while it runs).
#include "requests/RequestServer.h"

#include <chrono>

#include <QNetworkInterface>

#include "requests/JoinCode.h"
#include "requests/QrCode.h"
#include "requests/RequestHttp.h"

namespace requests {

namespace {

QString ShownHost(const QHostAddress& address) {
    if (address != QHostAddress(QHostAddress::AnyIPv4) &&
        address != QHostAddress(QHostAddress::Any)) {
        return address.toString();
    }
    for (const QHostAddress& local : QNetworkInterface::allAddresses()) {
        if (local.protocol() == QAbstractSocket::IPv4Protocol && !local.isLoopback()) {
            return local.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

}  // namespace

CRequestServer::CRequestServer(QObject* pParent) : QObject(pParent) {
    // Registering these lets PendingRequest and lists of them be passed across threads.
    qRegisterMetaType<requests::PendingRequest>();
    qRegisterMetaType<QList<requests::PendingRequest>>();
}

CRequestServer::~CRequestServer() {
    Stop();
}

void CRequestServer::Start(const RequestSettings& settings) {
    Stop();
    m_strHost = ShownHost(settings.address);
    // m_pHttp has no parent, so it can move to the new thread. deleteLater on finished destroys it
    // there. The Gone block is shared so the destructor's callback can still set the flag after
    // this handle resets m_pGone.
    m_pThread = new QThread(this);
    m_pThread->setObjectName(QStringLiteral("phone requests"));
    m_pHttp = new CRequestHttp;
    m_pHttp->moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pHttp, &QObject::deleteLater);
    m_pGone = std::make_shared<Gone>();
    m_pHttp->OnGone([pGone = m_pGone] {
        std::lock_guard guard(pGone->lock);
        pGone->bGone = true;
        pGone->changed.notify_all();
    });
    // Direct: these run on the server's thread and hand over through the mailbox.
    connect(
        m_pHttp, &CRequestHttp::rotationChanged, this,
        [this] { ToUi([this] { emit rotationChanged(); }); }, Qt::DirectConnection);
    connect(
        m_pHttp, &CRequestHttp::requestWaiting, this,
        [this](const PendingRequest& request) {
            // request is copied into the call, so it outlives the signal.
            ToUi([this, request] { emit requestWaiting(request); });
        },
        Qt::DirectConnection);
    // The thread runs before Post, and Start runs on it. An empty strCode, meaning none was made
    // here, lets the desk take tonight's code.
    m_pThread->start();
    CRequestHttp* pHttp = m_pHttp;
    const QString strCode = m_strCode;
    pHttp->Post([this, pHttp, settings, strCode] {
        QString strError;
        const quint16 nPort = pHttp->Start(settings, strCode, strError);
        const QString strNightCode = pHttp->Code();
        // Back on the UI thread: the port and the code are kept there.
        ToUi([this, pHttp, nPort, strError, strNightCode] {
            // A result from a server that Stop or a later Start has already replaced is dropped.
            if (pHttp != m_pHttp) {
                return;  // stopped meanwhile
            }
            if (nPort == 0) {
                // Stop runs before failed is emitted, so IsRunning is already false when listeners
                // hear of it.
                Stop();
                emit failed(strError);
                return;
            }
            m_nPort = nPort;
            m_strCode = strNightCode;
            emit started(Url());
        });
    });
}

void CRequestServer::Stop() {
    if (!m_pThread) {
        return;
    }
    // Quit from the server's own thread, through the mailbox, so everything this thread did
    // to the server comes before its end; its destructor (deleteLater on finished) says
    // when it is gone, which Qt's own wait does not tell the thread sanitizer.
    CRequestHttp* pHttp = m_pHttp;
    QThread* pThread = m_pThread;
    pHttp->Post([pThread] { pThread->quit(); });
    {
        std::unique_lock lock(m_pGone->lock);
        m_pGone->changed.wait(lock, [this] { return m_pGone->bGone; });
    }
    // Once bGone is set the server is destroyed. The thread is waited for before it is deleted;
    // m_pHttp was freed by deleteLater, so it is only cleared here.
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    m_pHttp = nullptr;
    m_pGone.reset();
    m_nPort = 0;
}

// While stopped this does nothing; the next Start's settings bring the rules.
void CRequestServer::SetRules(const RequestRules& rules) {
    if (CRequestHttp* pHttp = m_pHttp) {
        pHttp->Post([pHttp, rules] { pHttp->SetRules(rules); });
    }
}

QString CRequestServer::NewJoinCode() {
    // The code is kept here even while stopped, so the next Start uses it. While running, the
    // server switches over on its own thread.
    m_strCode = requests::NewJoinCode();
    if (CRequestHttp* pHttp = m_pHttp) {
        const QString strCode = m_strCode;
        pHttp->Post([pHttp, strCode] { pHttp->SetCode(strCode); });
    }
    return m_strCode;
}

QString CRequestServer::Url() const {
    if (m_nPort == 0) {
        return {};
    }
    return QStringLiteral("http://%1:%2/?code=%3").arg(m_strHost).arg(m_nPort).arg(m_strCode);
}

QImage CRequestServer::QrCode(int nMinPixels) const {
    const QString strUrl = Url();
    return strUrl.isEmpty() ? QImage() : QrImage(strUrl, nMinPixels);
}

void CRequestServer::Approve(qint64 nId) {
    if (CRequestHttp* pHttp = m_pHttp) {
        // Only a failure is sent back. Success shows up through the desk's change callback as
        // rotationChanged.
        pHttp->Post([this, pHttp, nId] {
            QString strError;
            if (pHttp->Desk() && !pHttp->Desk()->Approve(nId, strError)) {
                ToUi([this, nId, strError] { emit approveFailed(nId, strError); });
            }
        });
    }
}

void CRequestServer::ListPending() {
    if (CRequestHttp* pHttp = m_pHttp) {
        pHttp->Post([this, pHttp] {
            QList<PendingRequest> pending;
            if (pHttp->Desk()) {
                // The desk's vector is copied into a QList on the server's thread, and that copy
                // travels to the UI thread.
                for (const PendingRequest& request : pHttp->Desk()->Pending()) {
                    pending.append(request);
                }
            }
            ToUi([this, pending] { emit pendingRequests(pending); });
        });
    }
}

void CRequestServer::SetSongLeft(qint64 nPerformance, qint64 nLeftMs) {
    if (CRequestHttp* pHttp = m_pHttp) {
        // The time is taken here on the UI thread, on the steady clock the server also uses, so
        // time spent waiting in the mailbox counts as time passed.
        const qint64 nAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        pHttp->Post([pHttp, nPerformance, nLeftMs, nAtMs] {
            if (pHttp->Desk()) {
                pHttp->Desk()->SetSongLeft(nPerformance, nLeftMs, nAtMs);
            }
        });
    }
}

void CRequestServer::Decline(qint64 nId) {
    if (CRequestHttp* pHttp = m_pHttp) {
        // Nothing comes back from a decline.
        pHttp->Post([pHttp, nId] {
            if (pHttp->Desk()) {
                pHttp->Desk()->Decline(nId);
            }
        });
    }
}

}  // namespace requests
