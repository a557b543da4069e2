// A listening socket that keeps phones from tying anything up: a connection with nothing
// sent or received for a while is closed, none lives past a limit (the live-update stream
// excepted), one phone holds a bounded number, and one that sends far more than any
// request needs is cut off. Lives on the server's thread.
#pragma once

#include <map>

#include <QString>
#include <QTcpServer>

namespace requests {

struct ConnectionLimits {
    int nIdleTimeoutMs = 10000;
    int nLifeMs = 30000;
    int nPerPhone = 16;
    qint64 nMaxBytes = 1 << 20;  // received over a connection's life
};

// Marks a socket as the live-update stream: no idle or life limit (it has heartbeats).
void MarkStream(QObject* pSocket);
bool IsStream(const QObject* pSocket);

class CGuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    CGuardedTcpServer(const ConnectionLimits& limits, QObject* pParent)
        : QTcpServer(pParent), m_limits(limits) {}

protected:
    void incomingConnection(qintptr nDescriptor) override;

private:
    ConnectionLimits m_limits;
    std::map<QString, int> m_open;  // per phone
};

}  // namespace requests
