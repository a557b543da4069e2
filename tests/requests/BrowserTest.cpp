// The page in a real browser at a phone's size: headless Chromium driven over WebDriver
// (chromedriver) searches, asks for a song, sees its place, reloads and catches up, and
// takes the request back; the host's rotation (read back through CRotation) follows each
// step. Screenshots go to the test's output folder.
#include <chrono>
#include <fstream>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/Rotation.h"
#include "tests/requests/ServerFixture.h"
#include "tests/support/ChildProcess.h"

// The process environment, copied in SetUp and handed to chromedriver.
extern char** environ;

namespace requests {
namespace {

// The key under which WebDriver replies give each element's id; Elements reads it.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
// The phone's viewport, repeated in the capabilities' window size and device metrics and checked
// on every screenshot.
constexpr int kPhoneWidth = 390;
constexpr int kPhoneHeight = 844;

// Binds port 0 on loopback (sin_port is zeroed by the value initialisation) so the kernel chooses
// a port, reads it back, and closes the socket so chromedriver can bind it.
int FreePort() {
    const int nFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nSize = sizeof(address);
    ::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(nFd, reinterpret_cast<sockaddr*>(&address), &nSize);
    ::close(nFd);
    return ntohs(address.sin_port);
}

class BrowserTest : public ServerFixture {
protected:
    // Starts the request server, then chromedriver on a port of its own with this process's
    // environment, then waits until it answers /status before opening a session.
    void SetUp() override {
        std::filesystem::create_directories(REQUESTS_OUTPUT_DIR);
        ASSERT_TRUE(StartServer());
        m_nDriverPort = FreePort();
        std::vector<std::string> env;
        for (char** p = environ; *p; ++p) {
            env.emplace_back(*p);
        }
        m_driver = SpawnChild({"chromedriver", "--port=" + std::to_string(m_nDriverPort)}, env,
                              std::string(REQUESTS_OUTPUT_DIR) + "/chromedriver.log");
        ASSERT_GT(m_driver, 0);
        // Polls at most 100 times at 100 ms, about 10 s, for as long as Driver gives back an empty
        // object.
        for (int i = 0; i < 100 && Driver("GET", "/status").isEmpty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Headless Chrome with mobile emulation at pixel ratio 1, so a screenshot is exactly 390 ×
        // 844 pixels.
        const QJsonObject capabilities = QJsonDocument::fromJson(R"({"capabilities":{"alwaysMatch":{
            "goog:chromeOptions":{"args":["--headless=new","--no-sandbox","--disable-gpu",
              "--window-size=390,844"],
              "mobileEmulation":{"deviceMetrics":{"width":390,"height":844,"pixelRatio":1}}}}}})")
                                             .object();
        // The new-session reply's value object carries sessionId; an empty id ends the test and
        // prints the whole reply.
        const QJsonObject session = Driver("POST", "/session", capabilities);
        m_strSession = session[QStringLiteral("sessionId")].toString().toStdString();
        ASSERT_FALSE(m_strSession.empty()) << QJsonDocument(session).toJson().toStdString();
    }
    // On failure the page's #status text and a screenshot named after the test are taken while the
    // session still exists; only after that is the session deleted and chromedriver sent SIGTERM,
    // with up to 5 s allowed for it to exit.
    void TearDown() override {
        if (HasFailure() && !m_strSession.empty()) {
            // What the phone showed when it went wrong.
            const std::vector<std::string> status = Elements("#status");
            std::printf("page status: %s\n", status.empty() ? "" : Text(status.front()).c_str());
            Screenshot(std::string("failed-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        }
        if (!m_strSession.empty()) {
            Driver("DELETE", "/session/" + m_strSession);
        }
        if (m_driver > 0) {
            EndChild(m_driver, SIGTERM, std::chrono::seconds(5));
        }
    }

    // One WebDriver command; its "value" (whole reply for a new session).
    QJsonObject Driver(const std::string& strMethod, const std::string& strPath,
                       const QJsonObject& body = {}) {
        // Only a POST carries a body, the compact JSON of the object given.
        ProbeRequest request;
        request.strMethod = strMethod;
        request.strTarget = strPath;
        if (strMethod == "POST") {
            request.strBody = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        }
        const ProbeReply reply = Probe(m_nDriverPort, request, 60000);
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(reply.strBody)).object();
        const QJsonValue value = object[QStringLiteral("value")];
        // An object value is returned as it is; any other value (array, string, boolean, null) is
        // wrapped under "v" so that the return type stays an object.
        return value.isObject() ? value.toObject() : QJsonObject{{QStringLiteral("v"), value}};
    }
    // Adds the session to the path and unwraps Driver's "v" wrapping, so callers receive the bare
    // value.
    QJsonValue Command(const std::string& strMethod, const std::string& strPath,
                       const QJsonObject& body = {}) {
        const QJsonObject reply = Driver(strMethod, "/session/" + m_strSession + strPath, body);
        return reply.contains(QStringLiteral("v")) ? reply[QStringLiteral("v")] : QJsonValue(reply);
    }
    // Returns the ids of every element the CSS selector matches, or an empty vector when there are
    // none.
    std::vector<std::string> Elements(const std::string& strCss) {
        const QJsonValue found =
            Command("POST", "/elements",
                    {{QStringLiteral("using"), QStringLiteral("css selector")},
                     {QStringLiteral("value"), QString::fromStdString(strCss)}});
        std::vector<std::string> ids;
        for (const QJsonValue& element : found.toArray()) {
            ids.push_back(
                element.toObject().value(QLatin1String(kElementKey)).toString().toStdString());
        }
        return ids;
    }
    // Waits (up to 10 s) until the selector finds at least nCount elements.
    std::vector<std::string> WaitFor(const std::string& strCss, size_t nCount = 1) {
        // If too few elements turn up, the last result is returned anyway after a non-fatal
        // failure is recorded.
        std::vector<std::string> ids;
        for (int i = 0; i < 100; ++i) {
            ids = Elements(strCss);
            if (ids.size() >= nCount) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GE(ids.size(), nCount) << strCss;
        return ids;
    }
    std::string Text(const std::string& strElement) {
        return Command("GET", "/element/" + strElement + "/text").toString().toStdString();
    }
    // A boolean property comes back as the text "true" or "false", so properties such as hidden
    // compare as strings.
    std::string Property(const std::string& strElement, const char* pszName) {
        const QJsonValue value = Command("GET", "/element/" + strElement + "/property/" + pszName);
        return value.isBool() ? (value.toBool() ? "true" : "false")
                              : value.toString().toStdString();
    }
    void Type(const std::string& strElement, const std::string& strText) {
        Command("POST", "/element/" + strElement + "/value",
                {{QStringLiteral("text"), QString::fromStdString(strText)}});
    }
    void Click(const std::string& strElement) {
        Command("POST", "/element/" + strElement + "/click");
    }
    void Screenshot(const std::string& strName) {
        // The screenshot arrives as base64 PNG text and is written as binary to the output folder.
        const QByteArray png =
            QByteArray::fromBase64(Command("GET", "/screenshot").toString().toLatin1());
        std::ofstream(std::string(REQUESTS_OUTPUT_DIR) + "/" + strName + ".png", std::ios::binary)
            .write(png.constData(), png.size());
        // The screenshot is the phone's viewport.
        EXPECT_EQ(QImage::fromData(png).size(), QSize(kPhoneWidth, kPhoneHeight)) << strName;
    }
    // Calls the condition up to 100 times at 100 ms intervals, about 10 s, and returns whether it
    // ever held.
    template <typename Condition>
    bool Eventually(Condition condition) {
        for (int i = 0; i < 100; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    int m_nDriverPort = 0;
    pid_t m_driver = -1;
    std::string m_strSession;
};

TEST_F(BrowserTest, APhoneSearchesAsksSeesItsPlaceAndTakesItBack) {
    const std::string strUrl = m_pServer->Url().toStdString();
    // The page must be served over plain http on loopback.
    ASSERT_EQ(strUrl.rfind("http://127.0.0.1:", 0), 0U) << strUrl;
    Command("POST", "/url", {{QStringLiteral("url"), QString::fromStdString(strUrl)}});
    Screenshot("1-opened");

    Type(WaitFor("#search").front(), "queen");
    const std::vector<std::string> found = WaitFor("#results button", 3);
    Screenshot("2-searched");
    // If three results never appear, the failure shows the page's #status text.
    ASSERT_EQ(found.size(), 3U) << Text(WaitFor("#status").front());
    std::string strSong;
    // Keeps the result button whose text contains "Bohemian"; when several match, the last one is
    // kept.
    for (const std::string& strButton : found) {
        if (Text(strButton).find("Bohemian") != std::string::npos) {
            strSong = strButton;
        }
    }
    ASSERT_FALSE(strSong.empty());
    Click(strSong);
    // A name written as markup: the rotation has to keep it exactly as typed, and the page must
    // show it as text, which the #turns img check below tests.
    const std::string strName = "<img src=x onerror=alert(1)>";
    Type(WaitFor("#singer").front(), strName);
    Click(WaitFor("#send").front());

    // The host's rotation has it, under the name exactly as typed.
    ASSERT_TRUE(Eventually([&] { return m_pRotation->NextTurns(5).size() == 1; }));
    const host::Turn turn = m_pRotation->NextTurns(5).front();
    EXPECT_EQ(turn.singer.strName, strName);
    EXPECT_EQ(turn.song.strTitle, "Bohemian Rhapsody");

    // The page shows the place, "you're next", and the name as text, not as markup.
    // Elements are looked up afresh each time: the list is drawn again when it changes.
    EXPECT_TRUE(Eventually([&] {
        const std::vector<std::string> mine = Elements("#mine li");
        return mine.size() == 1 && Text(mine.front()).find("You're next") != std::string::npos;
    }));
    EXPECT_EQ(Property(WaitFor("#next").front(), "hidden"), "false");
    EXPECT_TRUE(Eventually([&] {
        const std::vector<std::string> turns = Elements("#turns li");
        return !turns.empty() && Text(turns.front()).find(strName) != std::string::npos;
    }));
    EXPECT_TRUE(Elements("#turns img").empty()) << "a phone's text became markup";
    Screenshot("3-requested");

    // Reopened (the code and token kept on the phone), it catches up.
    Command("POST", "/url",
            {{QStringLiteral("url"), QString::fromStdString(strUrl.substr(0, strUrl.find('?')))}});
    EXPECT_EQ(Property(WaitFor("#singer").front(), "value"), strName);
    WaitFor("#mine button");
    EXPECT_TRUE(Eventually([&] { return !Elements("#turns li").empty(); }));
    Screenshot("4-reopened");

    // The button in the phone's own list takes the request back; both the host's rotation and that
    // list must end up empty.
    Click(WaitFor("#mine button").front());
    EXPECT_TRUE(Eventually([&] { return m_pRotation->NextTurns(5).empty(); }));
    EXPECT_TRUE(Eventually([&] { return Elements("#mine li").empty(); }));
    Screenshot("5-taken-back");
}

TEST_F(BrowserTest, ThePageFollowsTheHostLive) {
    Command("POST", "/url", {{QStringLiteral("url"), m_pServer->Url()}});
    WaitFor("#turns");
    // The host adds a singer on its own rotation: the page shows it without a reload.
    const int64_t nSinger = m_pRotation->AddSinger("Kim");
    host::SongRequest song;
    song.nTrackId = TrackId("Africa");
    m_pRotation->AddSong(nSinger, song);
    EXPECT_TRUE(Eventually([&] {
        const std::vector<std::string> turns = Elements("#turns li");
        return !turns.empty() && Text(turns.front()).find("Kim") != std::string::npos;
    }));
    Screenshot("6-live");
}

}  // namespace
}  // namespace requests
