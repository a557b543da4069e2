// The HTTP side of the phones' requests: guards in a fixed order, then the desk.
#include "requests/RequestHttp.h"

#include <chrono>

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "requests/GuardedTcpServer.h"
#include "requests/JoinCode.h"
#include "requests/PageFiles.h"
#include "requests/PhoneInput.h"
#include "requests/RouteTable.h"

namespace requests {

namespace {

// Tick runs once a second, so a rotation change reaches open streams within about a second, and a
// heartbeat goes out every kHeartbeatTicks ticks: 15 × 1000 ms = 15 s.
constexpr int kTickMs = 1000;
constexpr int kHeartbeatTicks = 15;
// OpenStream refuses a new stream with 503 once 256 live ones are open. Tick aborts a stream that
// has more than 64 KiB still unwritten instead of queuing more for it.
constexpr int kMaxStreams = 256;
constexpr qint64 kMaxStreamBacklog = 64 * 1024;  // a phone that stopped reading

// Sent on every reply, including errors and the event stream. Scripts, styles, images and fetches
// may only come from this server's own origin, and framing is refused.
constexpr char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Status-line text for the codes this server sends. Any code without a case here is labelled
// "Internal Server Error", so a new status passed to Reply needs its own case.
const char* Reason(int nStatus) {
    switch (nStatus) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 503:
            return "Service Unavailable";
        default:
            return "Internal Server Error";
    }
}

// Milliseconds on the steady clock, which does not jump when the wall clock is changed. The rate
// limiters are fed from it, and CRequestServer::SetSongLeft stamps its times on the same clock.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// HEAD, PUT and every other method become Other. MatchRoute never matches Other, so a known path
// requested that way gets 405 rather than 404.
EMethod MethodOf(const QHttpServerRequest& request) {
    switch (request.method()) {
        case QHttpServerRequest::Method::Get:
            return EMethod::Get;
        case QHttpServerRequest::Method::Post:
            return EMethod::Post;
        case QHttpServerRequest::Method::Delete:
            return EMethod::Delete;
        default:
            return EMethod::Other;
    }
}

// Returns the first header with that name, compared without regard to case. An absent header gives
// an empty array, which callers read as "not sent": an empty code, an empty token, or no close.
QByteArray Header(const QHttpServerRequest& request, QByteArrayView name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Only the exact value "close", in any letter case, counts. A list such as "close, upgrade" leaves
// the connection open.
bool WantsClose(const QHttpServerRequest& request) {
    return Header(request, "connection").compare("close", Qt::CaseInsensitive) == 0;
}

}  // namespace

// The ticker is a child, so it follows this object onto the server's thread. It only starts in
// Start, once listening has succeeded.
CRequestHttp::CRequestHttp(QObject* pParent)
    : QAbstractHttpServer(pParent), m_pTicker(new QTimer(this)) {
    m_pTicker->setInterval(kTickMs);
    connect(m_pTicker, &QTimer::timeout, this, &CRequestHttp::Tick);
}

CRequestHttp::~CRequestHttp() {
    // Listeners and connections are children: closed here, on this thread.
    const auto children = findChildren<QObject*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    // The desk goes after the sockets. m_gone runs only when the listeners, the connections and
    // the desk's library connection are all gone, so the waiter in CRequestServer::Stop can go on.
    m_pDesk.reset();
    if (m_gone) {
        m_gone();
    }
}

quint16 CRequestHttp::Start(const RequestSettings& settings, const QString& strCode,
                            QString& strError) {
    std::string strOpenError;
    // The desk opens first, so a library failure returns 0 before anything listens. An empty
    // strCode takes the night's code from the library; a given code goes through SetCode, which
    // also records it there.
    m_pDesk = CRequestDesk::Open(settings.strLibraryPath.toStdString(), strOpenError);
    if (!m_pDesk) {
        strError = QString::fromStdString(strOpenError);
        return 0;
    }
    m_settings = settings;
    if (strCode.isEmpty()) {
        m_strCode = m_pDesk->NightCode();
    } else {
        SetCode(strCode);
    }
    // These replace the limiters' default limits. m_wrongCodes keeps the allowance it was built
    // with.
    m_writes.SetLimit(settings.nWritesPerMinute);
    m_reads.SetLimit(settings.nReadsPerMinute);
    SetRules(settings.rules);
    // Both callbacks run on the server's thread and only emit this object's signals.
    // CRequestServer connects to them directly and passes them on through its mailbox.
    m_pDesk->OnChanged([this] { emit rotationChanged(); });
    m_pDesk->OnWaiting([this](const PendingRequest& request) { emit requestWaiting(request); });

    ConnectionLimits limits;
    limits.nIdleTimeoutMs = settings.nIdleTimeoutMs;
    limits.nLifeMs = settings.nConnectionLifeMs;
    limits.nPerPhone = settings.nConnectionsPerPhone;
    auto* pListener = new CGuardedTcpServer(limits, this);
    // If listening fails, the listener and the desk are released, so the ticker never starts and a
    // later Start begins from nothing. The error names the address, the port and the socket's
    // error text.
    if (!pListener->listen(settings.address, settings.nPort)) {
        strError = QStringLiteral("Cannot listen on %1 port %2: %3")
                       .arg(settings.address.toString())
                       .arg(settings.nPort)
                       .arg(pListener->errorString());
        delete pListener;
        m_pDesk.reset();
        return 0;
    }
    // This fingerprint is the baseline for Tick, so the first tick sends an event only if
    // something changed after Start. With nPort 0, serverPort() gives the port actually chosen.
    bind(pListener);
    m_fingerprint = m_pDesk->Fingerprint();
    m_pTicker->start();
    return pListener->serverPort();
}

// The next request is checked against the new code at once. It is recorded in the library only
// once Start has opened the desk.
void CRequestHttp::SetCode(const QString& strCode) {
    m_strCode = strCode;
    if (m_pDesk) {
        m_pDesk->KeepCode(strCode);
    }
}

// Before Start this does nothing; Start applies settings.rules itself.
void CRequestHttp::SetRules(const RequestRules& rules) {
    if (m_pDesk) {
        m_pDesk->SetRules(rules);
    }
}

// Content-Length is always sent, 0 for an empty body, so the end of each reply is marked on a
// kept-open connection. With bClose, disconnectFromHost closes the socket after the queued bytes
// are written.
void CRequestHttp::Reply(QTcpSocket* pSocket, int nStatus, const QByteArray& type,
                         const QByteArray& body, bool bClose) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(nStatus) + ' ' + Reason(nStatus) + "\r\n";
    head += kSecurityHeaders;
    if (!type.isEmpty()) {
        head += "Content-Type: " + type + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += bClose ? "Connection: close\r\n\r\n" : "\r\n";
    pSocket->write(head + body);
    if (bClose) {
        pSocket->disconnectFromHost();
    }
}

// An array body is written as an array. Anything else goes through toObject, so a value that is
// neither an object nor an array is sent as {}.
void CRequestHttp::ReplyJson(QTcpSocket* pSocket, const DeskReply& reply, bool bClose) {
    const QByteArray body =
        reply.body.isArray() ? QJsonDocument(reply.body.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(reply.body.toObject()).toJson(QJsonDocument::Compact);
    Reply(pSocket, reply.nStatus, "application/json", body, bClose);
}

// Each guard answers and stops in this order: route (404/405), denied access (403), body size
// (413), public page files, join code (403 or 429), the phone's rate (429 with a JSON reason),
// then the desk. Every path returns true, since a reply has always been written.
bool CRequestHttp::handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    const bool bClose = WantsClose(request);
    const RouteMatch match =
        MatchRoute(MethodOf(request), request.url().path(QUrl::FullyEncoded).toUtf8());
    if (!match.pRoute) {
        Reply(pSocket, match.bOtherMethod ? 405 : 404, {}, {}, bClose);
        return true;
    }
    const Route& route = *match.pRoute;
    if (route.access == EAccess::Denied) {
        Reply(pSocket, 403, {}, {}, bClose);
        return true;
    }
    // A 413 always closes the connection, whatever the client asked for.
    if (request.body().size() > kMaxBodyBytes) {
        Reply(pSocket, 413, {}, {}, true);
        return true;
    }
    // Limits are keyed by the remote address as text, so phones sharing one address share their
    // allowances.
    const QString strPhone = request.remoteAddress().toString();
    if (route.access == EAccess::Public) {
        // Page files need no code. An empty body from PageFileFor is answered with 404.
        const PageFile file = PageFileFor(route.route);
        Reply(pSocket, file.body.isEmpty() ? 404 : 200, file.type, file.body, bClose);
        return true;
    }
    const QUrlQuery query(request.url());
    // The "code" query item, as in the QR link, wins over the X-Join-Code header.
    QString strCode = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (strCode.isEmpty()) {
        strCode = QString::fromUtf8(Header(request, "x-join-code"));
    }
    if (!SameCode(strCode, m_strCode)) {
        // Guessing codes is slowed down per phone.
        Reply(pSocket, m_wrongCodes.Allow(strPhone, NowMs()) ? 403 : 429, {}, {}, bClose);
        return true;
    }
    // Adding and removing requests count against m_writes. Search, rotation and the event stream
    // count against m_reads. A request refused here never reaches the desk.
    CRateLimiter& limiter = route.bWrites ? m_writes : m_reads;
    if (!limiter.Allow(strPhone, NowMs())) {
        ReplyJson(pSocket,
                  {429, QJsonObject{{QStringLiteral("error"),
                                     QStringLiteral("Too many requests: please wait a minute.")}}},
                  bClose);
        return true;
    }
    // The token tells the desk which requests are this phone's own. It is capped at 64 characters,
    // and a missing header gives an empty token.
    const QString strToken = QString::fromUtf8(Header(request, "x-phone-token")).left(64);
    switch (route.route) {
        case ERoute::Search:
            ReplyJson(
                pSocket,
                m_pDesk->Search(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)),
                bClose);
            break;
        case ERoute::Rotation:
            ReplyJson(pSocket, m_pDesk->Rotation(strToken), bClose);
            break;
        case ERoute::AddRequest:
            ReplyJson(pSocket, m_pDesk->Add(request.body(), strToken), bClose);
            break;
        case ERoute::RemoveRequest:
            // nId is the positive number MatchRoute parsed from the path.
            ReplyJson(pSocket, m_pDesk->Remove(match.nId, strToken), bClose);
            break;
        case ERoute::Events:
            // The socket stays open after this; Tick writes the later events to it.
            OpenStream(pSocket);
            break;
        default:
            Reply(pSocket, 404, {}, {}, bClose);
            break;
    }
    return true;
}

// Answers 404 and always closes the connection.
void CRequestHttp::missingHandler(const QHttpServerRequest& /*request*/, QTcpSocket* pSocket) {
    Reply(pSocket, 404, {}, {}, true);
}

void CRequestHttp::OpenStream(QTcpSocket* pSocket) {
    // Closed sockets have become null pointers; dropping them first frees their places under
    // kMaxStreams.
    m_streams.removeAll(nullptr);
    if (m_streams.size() >= kMaxStreams) {
        Reply(pSocket, 503, {}, {}, true);
        return;
    }
    MarkStream(pSocket);
    // No length: the stream ends when the connection does.
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    head += kSecurityHeaders;
    head += "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    // The first rotation event goes out at once, so a new stream loads the rotation without
    // waiting for a tick. "retry: 3000" asks the browser to reconnect after 3 s. Events carry only
    // {}.
    head += "retry: 3000\n\nevent: rotation\ndata: {}\n\n";
    pSocket->write(head);
    m_streams.append(pSocket);
}

void CRequestHttp::Tick() {
    m_streams.removeAll(nullptr);
    if (m_streams.isEmpty()) {
        return;  // a stream that opens gets the rotation's state at once
    }
    // The counter advances only while streams are open. With one open and nothing changing, ticks
    // 15, 30, … send a comment line that the browser ignores but that keeps bytes flowing.
    ++m_nTicks;
    QByteArray message;
    const QByteArray fingerprint = m_pDesk ? m_pDesk->Fingerprint() : QByteArray();
    // An empty fingerprint never counts as a change. When there is a change, that tick sends a
    // rotation event instead of the heartbeat.
    if (!fingerprint.isEmpty() && fingerprint != m_fingerprint) {
        m_fingerprint = fingerprint;
        message = "event: rotation\ndata: {}\n\n";
    } else if (m_nTicks % kHeartbeatTicks == 0) {
        message = ": still here\n\n";
    }
    if (message.isEmpty()) {
        return;
    }
    for (const QPointer<QTcpSocket>& pStream : m_streams) {
        // The aborted socket's pointer turns null and is removed on the next Tick or OpenStream.
        if (pStream->bytesToWrite() > kMaxStreamBacklog) {
            pStream->abort();
        } else {
            pStream->write(message);
        }
    }
}

}  // namespace requests
