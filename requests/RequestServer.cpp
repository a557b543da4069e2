// Starting and stopping the server's thread, and passing the host's changes to it by
// queued calls (never a blocking call between the threads while it runs).
#include "requests/RequestServer.h"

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
    qRegisterMetaType<requests::PendingRequest>();
    qRegisterMetaType<QList<requests::PendingRequest>>();
}

CRequestServer::~CRequestServer() {
    Stop();
}

void CRequestServer::Start(const RequestSettings& settings) {
    Stop();
    m_strHost = ShownHost(settings.address);
    m_pThread = new QThread(this);
    m_pThread->setObjectName(QStringLiteral("phone requests"));
    m_pHttp = new CRequestHttp;
    m_pHttp->moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pHttp, &QObject::deleteLater);
    connect(m_pHttp, &CRequestHttp::rotationChanged, this, &CRequestServer::rotationChanged);
    connect(m_pHttp, &CRequestHttp::requestWaiting, this, &CRequestServer::requestWaiting);
    m_pThread->start();
    CRequestHttp* pHttp = m_pHttp;
    const QString strCode = m_strCode;
    QMetaObject::invokeMethod(pHttp, [this, pHttp, settings, strCode] {
        QString strError;
        const quint16 nPort = pHttp->Start(settings, strCode, strError);
        const QString strNightCode = pHttp->Code();
        // Back on the UI thread: the port and the code are kept there.
        QMetaObject::invokeMethod(this, [this, pHttp, nPort, strError, strNightCode] {
            if (pHttp != m_pHttp) {
                return;  // stopped meanwhile
            }
            if (nPort == 0) {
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
    m_pThread->quit();
    m_pThread->wait();
    // The thread's last events deleted the server (deleteLater on finished).
    delete m_pThread;
    m_pThread = nullptr;
    m_pHttp = nullptr;
    m_nPort = 0;
}

void CRequestServer::SetRules(const RequestRules& rules) {
    if (CRequestHttp* pHttp = m_pHttp) {
        QMetaObject::invokeMethod(pHttp, [pHttp, rules] { pHttp->SetRules(rules); });
    }
}

QString CRequestServer::NewJoinCode() {
    m_strCode = requests::NewJoinCode();
    if (CRequestHttp* pHttp = m_pHttp) {
        const QString strCode = m_strCode;
        QMetaObject::invokeMethod(pHttp, [pHttp, strCode] { pHttp->SetCode(strCode); });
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
        QMetaObject::invokeMethod(pHttp, [this, pHttp, nId] {
            QString strError;
            if (pHttp->Desk() && !pHttp->Desk()->Approve(nId, strError)) {
                emit approveFailed(nId, strError);
            }
        });
    }
}

void CRequestServer::ListPending() {
    if (CRequestHttp* pHttp = m_pHttp) {
        QMetaObject::invokeMethod(pHttp, [this, pHttp] {
            QList<PendingRequest> pending;
            if (pHttp->Desk()) {
                for (const PendingRequest& request : pHttp->Desk()->Pending()) {
                    pending.append(request);
                }
            }
            emit pendingRequests(pending);
        });
    }
}

void CRequestServer::Decline(qint64 nId) {
    if (CRequestHttp* pHttp = m_pHttp) {
        QMetaObject::invokeMethod(pHttp, [pHttp, nId] {
            if (pHttp->Desk()) {
                pHttp->Desk()->Decline(nId);
            }
        });
    }
}

}  // namespace requests
