// "quillet --host --requests" run as a host runs it, on a private X server with a window
// manager and a real sound server with a null output: it prints the page's address with its
// join code, one line starting with http://, and a phone that opens that address gets the
// page, finds a song and asks for it; the program ends on SIGTERM and stops listening.
#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <signal.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "tests/library/LibraryFixture.h"
#include "tests/requests/HttpProbe.h"
#include "tests/support/NullSoundServer.h"
#include "tests/support/TestApplication.h"
#include "tests/support/XDesktop.h"

namespace {

constexpr int kStartMs = 60000;  // a loaded machine starts a Qt program and GStreamer slowly

class HostRequestsProgramTest : public library::LibraryFixture {
protected:
    void SetUp() override {
        std::string strReason;
        m_pDesktop = TestDesktop(&strReason);
        if (m_pDesktop == nullptr) {
            if (!CXDesktop::MissingTools().empty()) {
                GTEST_SKIP() << strReason;
            }
            FAIL() << "no X desktop: " << strReason;
        }
        std::string strError;
        ASSERT_TRUE(m_pDesktop->StartWindowManager(&strError)) << strError;
        CNullSoundServer& server = TestSoundServer();
        ASSERT_TRUE(server.IsRunning()) << server.Error();
        TestApplication();  // after the desktop: QProcess wants an application

        // The library where the program looks for it, with two songs.
        Put("songs/Queen - Bohemian Rhapsody.cdg");
        Put("songs/Toto - Africa.cdg");
        std::filesystem::create_directories(Tree("data/Quillet"));
        library::OpenResult opened = library::CLibraryDb::Open(Tree("data/Quillet/library.db"));
        ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
        ASSERT_TRUE(library::AddFolder(*opened.pLibrary, Tree("songs"), strError)) << strError;
        ASSERT_EQ(library::CLibraryScanner(*opened.pLibrary).ScanAll().nTracksFound, 2);
        opened.pLibrary.reset();

        // Its settings: any free port on the loopback address.
        std::filesystem::create_directories(Tree("config/Quillet"));
        QSettings settings(QString::fromStdString(Tree("config/Quillet/quillet.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Host/RequestsPort"), 0);
        settings.setValue(QStringLiteral("Host/RequestsAddress"), QStringLiteral("127.0.0.1"));
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(Tree("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Tree("config")));
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(m_pDesktop->Display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(server.Address()));
        env.insert(QStringLiteral("TINDLIB_AUDIO_SINK"), QStringLiteral("pulsesink"));
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
    }
    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }

    // The first line the program prints that starts with http://, empty when none comes.
    std::string AddressLine() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kStartMs) {
            while (m_program.canReadLine()) {
                const QByteArray line = m_program.readLine().trimmed();
                if (line.startsWith("http://")) {
                    return line.toStdString();
                }
                m_strOther += line.toStdString() + "\n";
            }
            if (m_program.state() == QProcess::NotRunning) {
                break;
            }
            m_program.waitForReadyRead(500);
        }
        return {};
    }

    CXDesktop* m_pDesktop = nullptr;
    QProcess m_program;
    std::string m_strOther;  // what else it printed
};

TEST_F(HostRequestsProgramTest, ThePrintedAddressServesThePageAndTakesARequest) {
    m_program.start(QStringLiteral(QUILLET_PROGRAM),
                    {QStringLiteral("--host"), QStringLiteral("--requests")});
    ASSERT_TRUE(m_program.waitForStarted(kStartMs));
    const std::string strLine = AddressLine();
    ASSERT_FALSE(strLine.empty()) << "printed: " << m_strOther
                                  << "\nerrors: " << m_program.readAllStandardError().toStdString();
    const QUrl url(QString::fromStdString(strLine));
    ASSERT_TRUE(url.isValid()) << strLine;
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    const int nPort = url.port();
    ASSERT_GT(nPort, 0) << strLine;
    const std::string strCode = QUrlQuery(url).queryItemValue(QStringLiteral("code")).toStdString();
    ASSERT_EQ(strCode.size(), 6u) << strLine;

    // The page itself, as a phone's browser asks for it: the path and query printed.
    requests::ProbeRequest page;
    page.strTarget = url.path(QUrl::FullyEncoded).toStdString() + "?" +
                     url.query(QUrl::FullyEncoded).toStdString();
    const requests::ProbeReply shown = requests::Probe(nPort, page);
    EXPECT_EQ(shown.nStatus, 200) << shown.strBody;
    EXPECT_NE(shown.strBody.find("<html"), std::string::npos);

    // Search and ask with the code: the host's rotation holds the singer.
    requests::ProbeRequest search;
    search.strTarget = "/api/search?q=africa&code=" + strCode;
    const requests::ProbeReply found = requests::Probe(nPort, search);
    ASSERT_EQ(found.nStatus, 200) << found.strBody;
    const QJsonArray tracks =
        QJsonDocument::fromJson(QByteArray::fromStdString(found.strBody)).array();
    ASSERT_EQ(tracks.size(), 1) << found.strBody;
    requests::ProbeRequest ask;
    ask.strMethod = "POST";
    ask.strTarget = "/api/requests?code=" + strCode;
    ask.strBody = QJsonDocument(QJsonObject{{QStringLiteral("singer"), QStringLiteral("Zoe")},
                                            {QStringLiteral("track"),
                                             tracks[0].toObject().value(QStringLiteral("id"))}})
                      .toJson(QJsonDocument::Compact)
                      .toStdString();
    const requests::ProbeReply asked = requests::Probe(nPort, ask);
    EXPECT_EQ(asked.nStatus, 201) << asked.strBody;
    requests::ProbeRequest rotation;
    rotation.strTarget = "/api/rotation?code=" + strCode;
    const requests::ProbeReply turns = requests::Probe(nPort, rotation);
    EXPECT_EQ(turns.nStatus, 200);
    EXPECT_NE(turns.strBody.find("\"Zoe\""), std::string::npos) << turns.strBody;

    // Ended as a service manager ends it: a clean exit, and nothing listens any more.
    ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
    ASSERT_TRUE(m_program.waitForFinished(kStartMs));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0) << m_program.readAllStandardError().toStdString();
    EXPECT_EQ(requests::Probe(nPort, rotation).nStatus, 0);
}

}  // namespace
