// A karaoke night end to end, where hosts run it: a real X server with two monitors (Xvfb
// with two screens), a window manager, and a real sound server with a null output.
// Three singers with two songs each are played through by auto-play in the rotation's order
// and in each song's key, the singers' screen on the second monitor showing the picture
// while the host window on the first keeps taking the host's typing.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "host/Rotation.h"
#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryPath.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySearch.h"
#include "player/hostwindow/HostWindow.h"
#include "player/hostwindow/SingersScreen.h"
#include "tests/player/app/DlgFixture.h"
#include "tests/support/NullSoundServer.h"
#include "tests/support/XDesktop.h"

namespace {

using namespace testtracks;

// Builds a two-monitor X desktop, a window manager and a null-output sound server before the
// application starts. It also points the library's data folder at this test's folder.
class HostNightDesktopTest : public AppFixture {
protected:
    void SetUp() override {
        std::string strReason;
        // Before the QApplication: it connects to this desktop.
        m_pDesktop = TestDesktop(&strReason, 2);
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
        // The sound settings go into the environment before AppFixture::SetUp, which makes the
        // application and its player.
        setenv("PULSE_SERVER", server.Address().c_str(), 1);
        setenv("TINDLIB_AUDIO_SINK", "pulsesink", 1);
        AppFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The library where host mode looks for it: below this test's own data folder.
        m_strOldData = qgetenv("XDG_DATA_HOME");
        // The old value is saved so TearDown can restore it; DefaultLibraryPath is read after the
        // change so it points below the test folder.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_pFolder->Path("data")));
        m_strDb = library::DefaultLibraryPath();
    }
    void TearDown() override {
        AppFixture::TearDown();
        qputenv("XDG_DATA_HOME", m_strOldData);
        // The sink is set to "fakesink sync=true" here, not back to its earlier value, and
        // PULSE_SERVER stays set.
        setenv("TINDLIB_AUDIO_SINK", "fakesink sync=true", 1);
    }

    // Six songs, "Singer - Song N.cdg", each a second and a half with its audio.
    void MakeLibrary() {
        // Each name maps to its track's file path, for example "A1" to the file for "Band - Song
        // A1".
        for (const char* pszName : {"A1", "A2", "B1", "B2", "C1", "C2"}) {
            const std::string strTitle = std::string("Band - Song ") + pszName;
            m_paths[pszName] = MakeTrack(strTitle.c_str(), 0.2, 0.6, 1.5, 1.5);
        }
        library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
        ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
        std::string strError;
        ASSERT_TRUE(
            library::AddFolder(*opened.pLibrary, m_pFolder->Dir().path().toStdString(), strError))
            << strError;
        library::CLibraryScanner(*opened.pLibrary).ScanAll();
        for (const auto& [strName, strPath] : m_paths) {
            // Each search must find exactly its own file; the track ids are what the rotation is
            // given later.
            const auto found = library::SearchTracks(*opened.pLibrary, "song " + strName, 5);
            ASSERT_EQ(found.size(), 1u) << strName;
            EXPECT_EQ(found.front().strPath, strPath);
            m_tracks[strName] = found.front().nId;
        }
    }

    // Forwards to AppFixture::WaitFor.
    bool WaitFor(const std::function<bool()>& condition, int nMs) {
        return AppFixture::WaitFor(condition, nMs);
    }

    CXDesktop* m_pDesktop = nullptr;
    QByteArray m_strOldData;
    std::string m_strDb;
    std::map<std::string, std::string> m_paths;
    std::map<std::string, int64_t> m_tracks;
};

TEST_F(HostNightDesktopTest, ThreeSingersTwoSongsEachPlayedThroughByAutoPlay) {
    MakeLibrary();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    // What played, in order, and the key the player was in while it did.
    std::vector<std::pair<std::string, int>> heard;
    bool bPictureOnSecond = false;
    bool bTyped = false;
    m_pApp->m_bHostMode = true;  // as "quillet --host" sets it
    RunPlayer([&](CPlayerDlg& dlg) {
        ASSERT_TRUE(WaitFor([&] { return dlg.GetHostWindow() != nullptr; }, kShowTimeoutMs));
        CHostWindow* pHost = dlg.GetHostWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pHost, kShowTimeoutMs));
        // Auto-play stays off while singers and songs are added, so nothing starts before all six
        // are queued.
        pHost->SetAutoPlay(false);
        pHost->SetCountdownSeconds(1);
        // Index 1 is the second monitor, as the following checks require.
        pHost->ShowSingersScreen(1);
        CSingersScreen* pScreen = pHost->SingersScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pScreen, kShowTimeoutMs));
        const QList<QScreen*> monitors = QGuiApplication::screens();
        EXPECT_EQ(pScreen->screen(), monitors[1]) << "the singers' screen on the second monitor";
        EXPECT_EQ(pScreen->windowHandle()->screen(), monitors[1]);
        EXPECT_TRUE(pScreen->isFullScreen());
        EXPECT_EQ(pScreen->geometry(), monitors[1]->geometry());
        EXPECT_EQ(pHost->screen(), monitors[0]) << "the host window on the first";

        std::map<std::string, int64_t> singers;
        for (const char* pszSinger : {"Ann", "Bob", "Cy"}) {
            pHost->AddSinger(QString::fromLatin1(pszSinger));
        }
        std::string strError;
        host::RotationOptions options;
        // Singer ids are read back through a second CRotation opened on the same database, so the
        // host must already have stored the three singers there.
        auto pRotation = host::CRotation::Open(m_strDb, options, strError);
        ASSERT_NE(pRotation, nullptr) << strError;
        for (const host::Singer& singer : pRotation->Singers()) {
            singers[singer.strName] = singer.nId;
        }
        ASSERT_EQ(singers.size(), 3u);
        // The third argument is the key each song must play in; the expected list below pairs each
        // path with that number.
        pHost->AddTrack(singers["Ann"], m_tracks["A1"], 2);
        pHost->AddTrack(singers["Ann"], m_tracks["A2"], 0);
        pHost->AddTrack(singers["Bob"], m_tracks["B1"], -3);
        pHost->AddTrack(singers["Bob"], m_tracks["B2"], 1);
        pHost->AddTrack(singers["Cy"], m_tracks["C1"], 0);
        pHost->AddTrack(singers["Cy"], m_tracks["C2"], -1);
        pHost->SetAutoPlay(true);
        pHost->StartNow();

        // Watched as a user would hear and see it: the track playing, the player's key, and
        // the second monitor's pixels.
        QTimer watch;
        // Every 20 ms while something plays, the current path and key are recorded. Only changes
        // are recorded, so each song appears once while it plays without a break.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (Status() != tindlib::CSoundFilePlayer::kPlaying) {
                return;
            }
            const std::pair<std::string, int> now = {
                dlg.GetPath(), m_pApp->GetPlaybackManager().GetKeySemitones()};
            if (heard.empty() || heard.back() != now) {
                heard.push_back(now);
            }
            // The monitor is grabbed only once the dialog's centre is green. After a match,
            // bPictureOnSecond stays true and no further grabs are made.
            if (!bPictureOnSecond && Centre(dlg) == kGreen) {
                const QImage shot = QGuiApplication::screens()[1]->grabWindow(0).toImage();
                bPictureOnSecond = !shot.isNull() && shot.pixel(512, 384) == kGreen;
            }
        });
        watch.start(20);
        // The host window takes typing meanwhile, through the window system.
        ASSERT_TRUE(WaitFor([&] { return !heard.empty(); }, kShowTimeoutMs));
        const QPoint at = pHost->SearchBox()->mapToGlobal(pHost->SearchBox()->rect().center());
        // The click and the key go through the X server, not Qt events, so the window manager's
        // focus handling is tested too.
        ASSERT_TRUE(m_pDesktop->Click(at.x(), at.y()));
        EXPECT_TRUE(WaitFor(
            [&] {
                return m_pDesktop->ActiveWindow() == static_cast<unsigned long>(pHost->winId());
            },
            kShowTimeoutMs))
            << "active " << m_pDesktop->ActiveWindow() << " host " << pHost->winId() << " dialog "
            << dlg.winId() << " at " << at.x() << "," << at.y();
        ASSERT_TRUE(m_pDesktop->Key("s"));
        bTyped = WaitFor([&] { return pHost->SearchBox()->text() == QStringLiteral("s"); },
                         kShowTimeoutMs);
        // On failure, the focus widget, the active window and the modal widget are reported to
        // show where the key went.
        if (!bTyped) {
            QWidget* pFocus = QApplication::focusWidget();
            ADD_FAILURE() << "text '" << pHost->SearchBox()->text().toStdString() << "' focus "
                          << (pFocus ? pFocus->metaObject()->className() : "none") << " "
                          << (QApplication::activeWindow()
                                  ? QApplication::activeWindow()->metaObject()->className()
                                  : "none")
                          << " modal "
                          << (QApplication::activeModalWidget()
                                  ? QApplication::activeModalWidget()->metaObject()->className()
                                  : "none");
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto history = pRotation->History();
                // Waits up to 60 seconds for six turns, with the last one given an outcome.
                return history.size() == 6 && history.back().outcome.has_value();
            },
            60000));
        watch.stop();
        EXPECT_EQ(pHost->Controller()->Phase(), host::ENightPhase::Idle);
    });
    // Round-robin order across the three singers, each song in the key it was added with.
    const std::vector<std::pair<std::string, int>> expected = {
        {m_paths["A1"], 2}, {m_paths["B1"], -3}, {m_paths["C1"], 0},
        {m_paths["A2"], 0}, {m_paths["B2"], 1},  {m_paths["C2"], -1},
    };
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(bPictureOnSecond) << "the picture shown on the second monitor";
    EXPECT_TRUE(bTyped) << "the host window took the typing while a song played";
    // Requires that no message was recorded during the night.
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
