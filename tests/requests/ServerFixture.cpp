/*
 * Builds a song library of six tracks, one of them in a private subfolder, adds its songs folder
 * and scans it, then owns a request server that the tests start on the loopback address.
 * StartServer and Sync each run a local event loop until the server sends a signal or ten seconds
 * pass. This lets work the server does in response to the test's calls finish before the test
 * checks anything. Api and Ask wrap the HTTP probe, and every request carries the server's current
 * join code. Ask copies the token and id from its JSON reply into the caller's variables, so the
 * next Ask with the same token pointer sends that token back.
 */
#include "tests/requests/ServerFixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "tests/support/TestApplication.h"

namespace requests {

ServerFixture::ServerFixture() {
    TestApplication();
    for (const char* pszName :
         {"songs/Queen - Bohemian Rhapsody.cdg", "songs/Queen - Killer Queen.cdg",
          "songs/ABBA - Dancing Queen.cdg", "songs/Beyonce - Halo.cdg", "songs/Toto - Africa.cdg",
          "songs/private/Secret Band - Hidden Song.cdg"}) {
        Put(pszName);
    }
    library::OpenResult opened = library::CLibraryDb::Open(DbPath());
    EXPECT_TRUE(opened.pLibrary) << opened.strMessage;
    std::string strError;
    EXPECT_TRUE(library::AddFolder(*opened.pLibrary, Tree("songs"), strError)) << strError;
    // The scan must count every file put above, including the one under songs/private: six.
    EXPECT_EQ(library::CLibraryScanner(*opened.pLibrary).ScanAll().nTracksFound, 6);
    m_pServer = std::make_unique<CRequestServer>();
}

ServerFixture::~ServerFixture() {
    m_pServer.reset();
}

bool ServerFixture::StartServer(RequestSettings settings) {
    // Any address, port or library path the caller gave is replaced. Port 0 lets the system pick a
    // free port, which Port() reports afterwards.
    settings.address = QHostAddress(QHostAddress::LocalHost);
    settings.nPort = 0;
    settings.strLibraryPath = QString::fromStdString(DbPath());
    QEventLoop loop;
    QString strFailure;
    QObject::connect(m_pServer.get(), &CRequestServer::started, &loop, &QEventLoop::quit);
    QObject::connect(m_pServer.get(), &CRequestServer::failed, &loop, [&](const QString& strWhy) {
        strFailure = strWhy;
        loop.quit();
    });
    // If neither signal comes within ten seconds, the loop ends anyway. The port then stays 0, and
    // strFailure is empty in that case.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m_pServer->Start(settings);
    loop.exec();
    m_nPort = m_pServer->Port();
    EXPECT_NE(m_nPort, 0) << strFailure.toStdString();
    return m_nPort != 0;
}

void ServerFixture::Sync() {
    QEventLoop loop;
    bool bAnswered = false;
    const QMetaObject::Connection connection =
        QObject::connect(m_pServer.get(), &CRequestServer::pendingRequests, &loop, [&] {
            bAnswered = true;
            loop.quit();
        });
    // On a timeout bAnswered stays false, so the test fails instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m_pServer->ListPending();
    loop.exec();
    // Disconnected so a later pendingRequests signal cannot reach the lambda, whose captured loop
    // and flag go out of scope when Sync returns.
    QObject::disconnect(connection);
    EXPECT_TRUE(bAnswered) << "the server's thread did not answer";
}

int64_t ServerFixture::TrackId(const std::string& strTitle) {
    // The title must match a scanned track's title exactly, for example "Halo" or "Africa".
    // std::stoll throws std::invalid_argument on text that does not start with a number.
    return std::stoll(
        library::QueryOne(DbPath(), "SELECT id FROM tracks WHERE title = '" + strTitle + "'"));
}

ProbeReply ServerFixture::Api(const std::string& strMethod, const std::string& strTarget,
                              const std::string& strBody, const std::string& strToken,
                              const std::string& strFrom) {
    ProbeRequest request;
    request.strMethod = strMethod;
    request.strTarget = strTarget;
    request.strBody = strBody;
    request.strFrom = strFrom;
    request.headers["X-Join-Code"] = Code();
    // With an empty token, no X-Phone-Token header is sent at all.
    if (!strToken.empty()) {
        request.headers["X-Phone-Token"] = strToken;
    }
    return Probe(m_nPort, request);
}

ProbeReply ServerFixture::Ask(const std::string& strSinger, int64_t nTrack,
                              const std::string& strFrom, std::string* pToken, int64_t* pId) {
    const QJsonObject body{{QStringLiteral("singer"), QString::fromStdString(strSinger)},
                           {QStringLiteral("track"), static_cast<qint64>(nTrack)}};
    // The token passed in is sent, so a second Ask with the same pointer sends the token the first
    // reply gave.
    ProbeReply reply = Api("POST", "/api/requests",
                           QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                           pToken ? *pToken : std::string(), strFrom);
    // When the reply has no such field, the outputs are left as they were.
    if (pToken && !JsonField(reply.strBody, "token").empty()) {
        *pToken = JsonField(reply.strBody, "token");
    }
    if (pId && !JsonField(reply.strBody, "id").empty()) {
        *pId = std::stoll(JsonField(reply.strBody, "id"));
    }
    return reply;
}

std::string JsonField(const std::string& strJson, const std::string& strKey) {
    // A body that is not a JSON object gives an empty object, so every key is absent and the
    // result is empty.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(strJson)).object();
    const QJsonValue value = object.value(QString::fromStdString(strKey));
    if (value.isString()) {
        return value.toString().toStdString();
    }
    if (value.isDouble()) {
        // QJsonValue::toInteger keeps only whole numbers: 42 gives "42", but 2.5 gives "0".
        return std::to_string(value.toInteger());
    }
    return {};
}

}  // namespace requests
