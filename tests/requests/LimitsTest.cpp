// The limits and the host's rules, over the network: body sizes, names, keys, the rate per
// phone, songs per singer, intake, blocked names, hidden folders, approval, taking a
// request back, and connections that stall.
#include <chrono>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/Rotation.h"
#include "tests/requests/ServerFixture.h"

namespace requests {
namespace {

// Uses the shared server fixture as it stands.
class LimitsTest : public ServerFixture {};

// Builds a request body by plain concatenation, without JSON escaping. strKey goes in as raw JSON
// text, so "-3" makes a number and "\"2\"" a string. For example, Body("Ann", 7, "-3") gives
// {"singer":"Ann","track":7,"key":-3}.
std::string Body(const std::string& strSinger, int64_t nTrack, const std::string& strKey = "") {
    return R"({"singer":")" + strSinger + R"(","track":)" + std::to_string(nTrack) +
           (strKey.empty() ? "" : R"(,"key":)" + strKey) + "}";
}

TEST_F(LimitsTest, BodiesAndFieldsAreCheckedBeforeAnythingChanges) {
    ASSERT_TRUE(StartServer());
    const int64_t nHalo = TrackId("Halo");
    // Each row is one request. Names such as "A\\tB" carry a JSON escape, so the server decodes a
    // real tab. The 4096-byte row pads a valid body with trailing spaces to exactly that size. The
    // 4097 spaces are expected to draw 413 rather than a JSON error, so size is judged before
    // content.
    const struct {
        const char* pszWhat;
        std::string strBody;
        int nStatus;
        const char* pszWord;  // in the error, when refused
    } kCases[] = {
        {"a plain request", Body("Ann", nHalo), 201, ""},
        {"with a key", Body("Bea", nHalo, "-3"), 201, ""},
        {"a name of 40 characters", Body(std::string(40, 'n'), nHalo), 201, ""},
        {"a name of 41 characters", Body(std::string(41, 'n'), nHalo), 400, "too long"},
        {"a tab in the name", Body("A\\tB", nHalo), 400, "control"},
        {"a newline in the name", Body("A\\nB", nHalo), 400, "control"},
        {"a C1 control in the name", Body("A\\u0085B", nHalo), 400, "control"},
        {"an empty name", Body("  ", nHalo), 400, "name"},
        {"no such track", Body("Cy", 99999), 404, "not in the list"},
        {"a track in a hidden folder", Body("Cy", TrackId("Hidden Song")), 404, "not in the list"},
        {"a key too high", Body("Cy", nHalo, "13"), 400, "key"},
        {"a fractional key", Body("Cy", nHalo, "1.5"), 400, "key"},
        {"a key as text", Body("Cy", nHalo, "\"2\""), 400, "key"},
        {"a track as text", R"({"singer":"Cy","track":"1"})", 400, "pick a song"},
        {"an unknown field", R"({"singer":"Cy","track":1,"path":"/etc/passwd"})", 400, "Unknown"},
        {"not JSON", "singer=Cy", 400, "JSON"},
        {"a body of 4096 bytes",
         Body("Dee", nHalo) + std::string(4096 - Body("Dee", nHalo).size(), ' '), 201, ""},
        {"a body of 4097 bytes", std::string(4097, ' '), 413, ""},
        {"a body of 200 KB", std::string(200 * 1024, 'x'), 413, ""},
    };
    // The hidden folder is set before any request, so the "Hidden Song" row is answered 404 like
    // an unknown track.
    RequestRules rules;
    rules.hiddenFolders = {QString::fromStdString(Tree("songs/private"))};
    m_pServer->SetRules(rules);
    Sync();
    int nPhone = 0;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszWhat);
        const ProbeReply reply =
            Api("POST", "/api/requests", row.strBody, {}, "127.0.3." + std::to_string(++nPhone));
        EXPECT_EQ(reply.nStatus, row.nStatus) << reply.strBody;
        // 413 replies are not checked for a word; their rows leave it empty, as do the 201 rows.
        if (row.nStatus == 400 || row.nStatus == 404) {
            EXPECT_NE(JsonField(reply.strBody, "error").find(row.pszWord), std::string::npos)
                << reply.strBody;
        }
    }
    // Only the accepted ones reached the rotation.
    EXPECT_EQ(m_pRotation->NextTurns(20).size(), 4U);
}

// The markup in the name must come back from the rotation's singer list exactly as sent, neither
// escaped nor stripped.
TEST_F(LimitsTest, AHostileNameIsKeptAsPlainText) {
    ASSERT_TRUE(StartServer());
    const std::string strName = "<img src=x onerror=alert(1)>";
    ASSERT_EQ(Ask(strName, TrackId("Halo"), "127.0.0.1").nStatus, 201);
    const std::vector<host::Singer> singers = m_pRotation->Singers();
    ASSERT_EQ(singers.size(), 1U);
    EXPECT_EQ(singers[0].strName, strName);
}

TEST_F(LimitsTest, TenSongRequestsPerPhonePerMinute) {
    RequestSettings settings;
    settings.rules.nPerSinger = 100;
    ASSERT_TRUE(StartServer(settings));
    std::vector<int> statuses;
    for (int i = 0; i < 12; ++i) {
        statuses.push_back(
            Ask("Singer " + std::to_string(i), TrackId("Africa"), "127.0.4.1").nStatus);
    }
    const std::vector<int> expected = {201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 429, 429};
    EXPECT_EQ(statuses, expected);
    // Another phone is not held back, and reading stays open to the first.
    EXPECT_EQ(Ask("Other", TrackId("Africa"), "127.0.4.2").nStatus, 201);
    EXPECT_EQ(Api("GET", "/api/rotation", {}, {}, "127.0.4.1").nStatus, 200);
}

TEST_F(LimitsTest, RulesOfTheHost) {
    ASSERT_TRUE(StartServer());
    const int64_t nTrack = TrackId("Africa");
    // Three songs waiting per singer by default, whichever phone asks.
    EXPECT_EQ(Ask("Finn", nTrack, "127.0.5.1").nStatus, 201);
    EXPECT_EQ(Ask("Finn", nTrack, "127.0.5.2").nStatus, 201);
    // "finn" in lower case, from a third phone, still counts toward Finn's three, so singers are
    // matched without regard to letter case and whichever phone asks.
    EXPECT_EQ(Ask("finn", nTrack, "127.0.5.3").nStatus, 201);
    // The fourth is refused with 409, and the error text names the limit of 3 songs.
    const ProbeReply fourth = Ask("Finn", nTrack, "127.0.5.4");
    EXPECT_EQ(fourth.nStatus, 409);
    EXPECT_NE(JsonField(fourth.strBody, "error").find("3 songs"), std::string::npos);

    // A fresh RequestRules holding only the block is passed, and Sync() runs before asking again.
    RequestRules rules;
    rules.blockedNames = {QStringLiteral("Troll")};
    m_pServer->SetRules(rules);
    Sync();
    // "TROLL" is refused with 403 by the block on "Troll", so blocked names match in any case.
    // Gus, from that same address, still gets 201, so the block falls on the name, not on the
    // phone.
    EXPECT_EQ(Ask("TROLL", nTrack, "127.0.5.5").nStatus, 403);
    EXPECT_EQ(Ask("Gus", nTrack, "127.0.5.5").nStatus, 201);

    // The same rules object is reused, so the block stays in force while intake closes. A closed
    // intake answers 409 to song requests, yet search still answers 200.
    rules.bIntakeOpen = false;
    m_pServer->SetRules(rules);
    Sync();
    EXPECT_EQ(Ask("Hal", nTrack, "127.0.5.6").nStatus, 409);
    EXPECT_EQ(Api("GET", "/api/search?q=afr", {}, {}, "127.0.5.6").nStatus, 200);
}

// Here the hidden folder comes with the starting settings and ends in a slash, unlike the first
// test, which sets it later without one.
TEST_F(LimitsTest, SearchGivesIdsArtistsAndTitlesButNotHiddenOnes) {
    RequestSettings settings;
    settings.rules.hiddenFolders = {QString::fromStdString(Tree("songs/private")) + "/"};
    ASSERT_TRUE(StartServer(settings));
    const ProbeReply queen = Api("GET", "/api/search?q=queen");
    ASSERT_EQ(queen.nStatus, 200);
    const QJsonArray found =
        QJsonDocument::fromJson(QByteArray::fromStdString(queen.strBody)).array();
    // Three tracks match "queen". Each reply object carries an id, an artist and a title, and none
    // carries a path.
    EXPECT_EQ(found.size(), 3);
    for (const QJsonValue& track : found) {
        EXPECT_TRUE(track.toObject().contains(QStringLiteral("id")));
        EXPECT_TRUE(track.toObject().contains(QStringLiteral("artist")));
        EXPECT_TRUE(track.toObject().contains(QStringLiteral("title")));
        EXPECT_FALSE(track.toObject().contains(QStringLiteral("path"))) << "no file paths";
    }
    // "secret" finds nothing. The second query percent-decodes to a quote, a bracket and OR *, and
    // it must be taken as plain search text that matches nothing, so both replies are the empty
    // JSON array.
    EXPECT_EQ(Api("GET", "/api/search?q=secret").strBody, "[]");
    EXPECT_EQ(Api("GET", "/api/search?q=%22%29%20OR%20*").strBody, "[]");
}

TEST_F(LimitsTest, OnlyThePhoneThatAskedTakesARequestBack) {
    ASSERT_TRUE(StartServer());
    std::string strToken;
    int64_t nId = 0;
    // Ask fills in the phone's token and the request's id through the two pointers; the token is
    // 32 characters long.
    ASSERT_EQ(Ask("Ivy", TrackId("Halo"), "127.0.6.1", &strToken, &nId).nStatus, 201);
    ASSERT_EQ(strToken.size(), 32U);
    ASSERT_EQ(m_pRotation->NextTurns(5).size(), 1U);
    const std::string strTarget = "/api/requests/" + std::to_string(nId);
    // A DELETE from another address is refused with 403, both with no token and with a made-up
    // 32-character one, and the rotation keeps its single entry.
    EXPECT_EQ(Api("DELETE", strTarget, {}, {}, "127.0.6.2").nStatus, 403);
    EXPECT_EQ(Api("DELETE", strTarget, {}, std::string(32, 'a'), "127.0.6.2").nStatus, 403);
    EXPECT_EQ(m_pRotation->NextTurns(5).size(), 1U);

    // Read with its token, the asking phone's rotation view lists its request under "mine", in
    // first place and queued.
    const ProbeReply mine = Api("GET", "/api/rotation", {}, strToken, "127.0.6.1");
    const QJsonObject view =
        QJsonDocument::fromJson(QByteArray::fromStdString(mine.strBody)).object();
    ASSERT_EQ(view[QStringLiteral("mine")].toArray().size(), 1);
    EXPECT_EQ(view[QStringLiteral("mine")][0][QStringLiteral("place")].toInt(), 1);
    EXPECT_EQ(view[QStringLiteral("mine")][0][QStringLiteral("state")].toString(), "queued");

    // Taking the request back with the right token gives 200 and empties the rotation; a second
    // DELETE of the same id gives 404.
    EXPECT_EQ(Api("DELETE", strTarget, {}, strToken, "127.0.6.1").nStatus, 200);
    EXPECT_TRUE(m_pRotation->NextTurns(5).empty());
    EXPECT_EQ(Api("DELETE", strTarget, {}, strToken, "127.0.6.1").nStatus, 404);
}

// With bApproval set, a request is answered 201 with the state "waiting", and it stays out of the
// rotation until Approve is called.
TEST_F(LimitsTest, WithApprovalARequestWaitsForTheHost) {
    RequestSettings settings;
    settings.rules.bApproval = true;
    ASSERT_TRUE(StartServer(settings));
    std::vector<PendingRequest> waiting;
    QObject::connect(m_pServer.get(), &CRequestServer::requestWaiting,
                     [&](const PendingRequest& request) { waiting.push_back(request); });
    const ProbeReply reply = Ask("Jo", TrackId("Africa"), "127.0.7.1");
    ASSERT_EQ(reply.nStatus, 201);
    EXPECT_EQ(JsonField(reply.strBody, "state"), "waiting");
    EXPECT_TRUE(m_pRotation->NextTurns(5).empty());
    // The waiting vector is read only after Sync(); by then it holds one request naming Jo and
    // Africa.
    Sync();
    ASSERT_EQ(waiting.size(), 1U);
    EXPECT_EQ(waiting[0].strSinger, QStringLiteral("Jo"));
    EXPECT_EQ(waiting[0].strTitle, QStringLiteral("Africa"));

    // pendingRequests is connected after the first request. After the next Sync() it lists that
    // same single request, matched by id.
    QList<PendingRequest> listed;
    QObject::connect(m_pServer.get(), &CRequestServer::pendingRequests,
                     [&](const QList<PendingRequest>& pending) { listed = pending; });
    Sync();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].nId, waiting[0].nId);

    bool bChanged = false;
    QObject::connect(m_pServer.get(), &CRequestServer::rotationChanged, [&] { bChanged = true; });
    // Approve must emit rotationChanged and put Jo's request into the rotation as its only turn.
    m_pServer->Approve(waiting[0].nId);
    Sync();
    EXPECT_TRUE(bChanged);
    const std::vector<host::Turn> turns = m_pRotation->NextTurns(5);
    ASSERT_EQ(turns.size(), 1U);
    EXPECT_EQ(turns[0].singer.strName, "Jo");

    // Declined, a request stays out of the rotation and the phone is told.
    std::string strToken;
    ASSERT_EQ(Ask("Lu", TrackId("Halo"), "127.0.7.2", &strToken).nStatus, 201);
    Sync();
    ASSERT_EQ(waiting.size(), 2U);
    // Lu's request is the second one collected, so waiting[1] is the one declined. The rotation
    // keeps only Jo's turn, and Lu's view, read with its token, shows "declined".
    m_pServer->Decline(waiting[1].nId);
    Sync();
    EXPECT_EQ(m_pRotation->NextTurns(5).size(), 1U);
    const ProbeReply view = Api("GET", "/api/rotation", {}, strToken, "127.0.7.2");
    EXPECT_NE(view.strBody.find(R"("state":"declined")"), std::string::npos) << view.strBody;
}

// The limits here are an idle time of 1500 ms, a whole connection life of 2500 ms and eight
// connections per phone.
TEST_F(LimitsTest, StalledConnectionsAreClosedAndHoldNobodyElseUp) {
    RequestSettings settings;
    settings.nIdleTimeoutMs = 1500;
    settings.nConnectionLifeMs = 2500;
    settings.nConnectionsPerPhone = 8;
    ASSERT_TRUE(StartServer(settings));
    std::vector<int> idle;
    // Twenty idle connections come from one address: eight fit its share and the other twelve are
    // over it.
    for (int i = 0; i < 20; ++i) {
        idle.push_back(OpenIdle(m_nPort, "127.0.8.1"));
    }
    // A phone's connections past its share are refused at once; others are served.
    EXPECT_EQ(Api("GET", "/api/rotation", {}, {}, "127.0.8.2").nStatus, 200);
    int nClosedEarly = 0;
    // The twelve over the share must close within a 1000 ms wait each, which is well before the
    // 1500 ms idle time, so it is the share, not idleness, that closes them.
    for (size_t i = 8; i < idle.size(); ++i) {
        nClosedEarly += ClosedByServer(idle[i], 1000);
    }
    EXPECT_EQ(nClosedEarly, 12);
    // The stalled ones go after the idle time.
    int nClosedLater = 0;
    // ClosedByServer closes each descriptor, so every one of the twenty is closed exactly once
    // across the two loops. The eight within the share must close after the 1500 ms idle time,
    // inside the 5000 ms wait.
    for (size_t i = 0; i < 8; ++i) {
        nClosedLater += ClosedByServer(idle[i], 5000);
    }
    EXPECT_EQ(nClosedLater, 8);
    // A request that trickles in, a byte now and then, is cut off at the connection's life.
    const int nTrickle = OpenIdle(m_nPort, "127.0.8.3");
    const auto start = std::chrono::steady_clock::now();
    // The 33-character head never reaches a blank line, and the 'a's that follow only lengthen the
    // X-Slow value, so the request never finishes.
    const std::string strHead = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    bool bCut = false;
    for (size_t i = 0; i < 100 && !bCut; ++i) {
        const char c = i < strHead.size() ? strHead[i] : 'a';
        // A dup is passed because ClosedByServer closes what it is given, which leaves nTrickle
        // open for the next byte. Each pass waits up to 100 ms, far below the 1500 ms idle time,
        // so only the 2500 ms life can end the connection, around the 25th byte. A failed send
        // also counts as a cut.
        bCut = ::send(nTrickle, &c, 1, MSG_NOSIGNAL) != 1 || ClosedByServer(::dup(nTrickle), 100);
    }
    ::close(nTrickle);
    EXPECT_TRUE(bCut);
    // Without a cut, the hundred passes would take at least ten seconds, so staying under eight
    // shows that the life limit acted.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(LimitsTest, TheServerStopsListeningWhenStopped) {
    ASSERT_TRUE(StartServer());
    // The port is copied before Stop(), and a probe to it with a 500 ms wait gets no reply at all,
    // which is status 0.
    const int nPort = m_nPort;
    EXPECT_EQ(Api("GET", "/api/rotation").nStatus, 200);
    m_pServer->Stop();
    EXPECT_FALSE(m_pServer->IsRunning());
    ProbeRequest request;
    EXPECT_EQ(Probe(nPort, request, 500).nStatus, 0);
}

TEST_F(LimitsTest, ARestartDuringTheNightKeepsItsJoinCode) {
    ASSERT_TRUE(StartServer());
    // A new CRequestServer, started again, must come up with the join code of the one before it.
    const QString strFirst = m_pServer->JoinCode();
    m_pServer = std::make_unique<CRequestServer>();
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(m_pServer->JoinCode(), strFirst);
    // One asked for by the host is kept in its place.
    const QString strNew = m_pServer->NewJoinCode();
    Sync();
    m_pServer = std::make_unique<CRequestServer>();
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(m_pServer->JoinCode(), strNew);
    EXPECT_NE(strNew, strFirst);
}

TEST_F(LimitsTest, ANewJoinCodeLocksTheOldOneOut) {
    ASSERT_TRUE(StartServer());
    // After a new code is made, the old one in the query gets 403 and the new one 200, and the
    // server's Url() carries the new code.
    const std::string strOld = Code();
    const std::string strNew = m_pServer->NewJoinCode().toStdString();
    Sync();
    ASSERT_NE(strOld, strNew);
    ProbeRequest request;
    request.strTarget = "/api/rotation?code=" + strOld;
    EXPECT_EQ(Probe(m_nPort, request).nStatus, 403);
    request.strTarget = "/api/rotation?code=" + strNew;
    EXPECT_EQ(Probe(m_nPort, request).nStatus, 200);
    EXPECT_NE(m_pServer->Url().toStdString().find("code=" + strNew), std::string::npos);
}

}  // namespace
}  // namespace requests
