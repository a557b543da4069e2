// Time-outs and bounds per connection. Our slots are connected before the HTTP server's
// (the socket is made here), so a flood is seen before it is parsed.
#include "requests/GuardedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace requests {

namespace {

// The dynamic property MarkStream sets and IsStream reads. On a socket never marked it reads back
// as an invalid value whose toBool() is false, so every socket counts as an ordinary request until
// it is marked.
constexpr char kStreamProperty[] = "quilletStream";

}  // namespace

void MarkStream(QObject* pSocket) {
    pSocket->setProperty(kStreamProperty, true);
}

bool IsStream(const QObject* pSocket) {
    return pSocket->property(kStreamProperty).toBool();
}

void CGuardedTcpServer::incomingConnection(qintptr nDescriptor) {
    auto* pSocket = new QTcpSocket(this);
    if (!pSocket->setSocketDescriptor(nDescriptor)) {
        delete pSocket;
        return;
    }
    const QString strPhone = pSocket->peerAddress().toString();
    // operator[] inserts a zero count for an address seen for the first time, so its first
    // connection passes the check and raises the count to 1.
    int& nOpen = m_open[strPhone];
    if (nOpen >= m_limits.nPerPhone) {
        pSocket->abort();
        pSocket->deleteLater();
        return;
    }
    ++nOpen;
    // The count drops when the socket object is destroyed, by whatever route, and the entry is
    // erased at zero. A socket refused above is never counted, so its deletion touches nothing.
    connect(pSocket, &QObject::destroyed, this, [this, strPhone] {
        if (const auto it = m_open.find(strPhone); it != m_open.end() && --it->second <= 0) {
            m_open.erase(it);
        }
    });
    connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);

    auto* pIdle = new QTimer(pSocket);
    pIdle->setSingleShot(true);
    pIdle->setInterval(m_limits.nIdleTimeoutMs);
    connect(pIdle, &QTimer::timeout, pSocket, [pSocket] {
        if (!IsStream(pSocket)) {
            pSocket->abort();
        }
    });
    pIdle->start();
    // Held through a pointer because the lambda is not mutable. The total adds bytesAvailable at
    // each readyRead and is never reset by the idle timer.
    auto nReceived = std::make_shared<qint64>(0);
    const qint64 nMaxBytes = m_limits.nMaxBytes;
    connect(pSocket, &QTcpSocket::readyRead, pIdle, [pSocket, pIdle, nReceived, nMaxBytes] {
        pIdle->start();
        *nReceived += pSocket->bytesAvailable();
        if (*nReceived > nMaxBytes) {
            pSocket->abort();
        }
    });
    connect(pSocket, &QTcpSocket::bytesWritten, pIdle, [pIdle] { pIdle->start(); });
    // Life limit: fires once, nLifeMs after accept, whatever the traffic. A socket marked as the
    // stream by then stays open.
    QTimer::singleShot(m_limits.nLifeMs, pSocket, [pSocket] {
        if (!IsStream(pSocket)) {
            pSocket->abort();
        }
    });
    addPendingConnection(pSocket);
}

}  // namespace requests
