// CPlayerApp: the FPS setting, the settings' names, the command line, the help page and the
// decoded source's messages.
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include "player/app/PlayerApp.h"
#include "player/audio/DecodedSoundFile.h"
#include "player/util/ResourceStrings.h"
#include "tests/player/app/TestTracks.h"
#include "tests/support/PipedFile.h"

namespace {

using testtracks::App;
using testtracks::CTestFolder;

// One row: what is stored under Settings/FPS before LoadFps, and the rate it must return and leave
// stored.
struct FpsCase {
    const char* pszName;
    QVariant stored;  // invalid: no value yet
    int nExpected;
};

class LoadFpsTest : public ::testing::TestWithParam<FpsCase> {};

TEST_P(LoadFpsTest, ReadsUsableValuesAndWritesTheResultBack) {
    App();
    CTestFolder folder;
    if (GetParam().stored.isValid()) {
        QSettings().setValue(QStringLiteral("Settings/FPS"), GetParam().stored);
    }
    // The rows expect 1..1000 to be kept, numeric text included, and 25 for anything else: nothing
    // stored, 0, -3, 1001, "fast" or empty text.
    EXPECT_EQ(CPlayerApp::LoadFps(), GetParam().nExpected);
    // The settled value is written back, so a bad stored value is replaced by 25.
    EXPECT_EQ(QSettings().value(QStringLiteral("Settings/FPS")).toInt(), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LoadFpsTest,
    ::testing::Values(FpsCase{"Absent", QVariant(), 25}, FpsCase{"Fifty", 50, 50},
                      FpsCase{"One", 1, 1}, FpsCase{"Thousand", 1000, 1000}, FpsCase{"Zero", 0, 25},
                      FpsCase{"Negative", -3, 25}, FpsCase{"TooFast", 1001, 25},
                      FpsCase{"Text", QStringLiteral("fast"), 25}, FpsCase{"Empty", QString(), 25},
                      FpsCase{"TextNumber", QStringLiteral("30"), 30}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct StretchCase {
    const char* pszName;
    QVariant stored;  // invalid: no value yet
    bool bExpected;
};

class LoadStretchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(LoadStretchTest, ReadsASwitchAndWritesTheResultBack) {
    App();
    CTestFolder folder;
    if (GetParam().stored.isValid()) {
        QSettings().setValue(QStringLiteral("Settings/StretchVideo"), GetParam().stored);
    }
    // Only "true" and 1 turn stretching on: 7, "wide" and " 0 " all read as off.
    EXPECT_EQ(CPlayerApp::LoadStretchVideo(), GetParam().bExpected);
    // As with the other switches, the write-back stores the text "true" or "false".
    EXPECT_EQ(QSettings().value(QStringLiteral("Settings/StretchVideo")).toString(),
              GetParam().bExpected ? QStringLiteral("true") : QStringLiteral("false"));
}

INSTANTIATE_TEST_SUITE_P(Values, LoadStretchTest,
                         ::testing::Values(StretchCase{"Absent", QVariant(), false},
                                           StretchCase{"True", QStringLiteral("true"), true},
                                           StretchCase{"One", 1, true},
                                           StretchCase{"False", false, false},
                                           StretchCase{"Zero", QStringLiteral(" 0 "), false},
                                           StretchCase{"Text", QStringLiteral("wide"), false},
                                           StretchCase{"Number", 7, false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(PlayerApp, SettingsLiveUnderQuilletAndTheProgramsName) {
    App();
    CTestFolder folder;
    CPlayerApp app;
    // The application name comes from the last part of the program path, and the organisation name
    // is set whatever the path.
    app.InitInstance(QStringLiteral("/opt/tools/karaoke-box"), {});
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Quillet"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("karaoke-box"));
    // Called for its write-back, which creates the settings file that the next checks look for.
    CPlayerApp::LoadFps();
    const QString strFile = QSettings().fileName();
    EXPECT_TRUE(strFile.endsWith(QStringLiteral("Quillet/karaoke-box.conf")))
        << strFile.toStdString();
    EXPECT_TRUE(QFileInfo::exists(strFile)) << "the value is written at the first start";
    // After InitInstance no peak files are created for sound files.
    EXPECT_FALSE(tindlib::CSoundFile::c_bCreatePeakFiles);
}

TEST(PlayerApp, CommandLineIsOnePath) {
    App();
    CTestFolder folder;
    CPlayerApp app;
    // The arguments are joined with single spaces, so a path split over two arguments comes back
    // whole.
    app.InitInstance(QStringLiteral("quillet"),
                     {QStringLiteral("/songs/my"), QStringLiteral("song.cdg")});
    EXPECT_EQ(app.m_strCmdLine, "/songs/my song.cdg");
    EXPECT_FALSE(app.m_bHostMode);
    // Each call sets the flags anew from its own arguments; --host is taken out and does not
    // become part of the path.
    app.InitInstance(QStringLiteral("quillet"),
                     {QStringLiteral("--host"), QStringLiteral("/songs/a.cdg")});
    EXPECT_TRUE(app.m_bHostMode);
    EXPECT_FALSE(app.m_bRequests);
    EXPECT_EQ(app.m_strCmdLine, "/songs/a.cdg");
    app.InitInstance(QStringLiteral("quillet"),
                     {QStringLiteral("--host"), QStringLiteral("--requests")});
    EXPECT_TRUE(app.m_bHostMode);
    EXPECT_TRUE(app.m_bRequests);
    EXPECT_EQ(app.m_strCmdLine, "");
    // --requests alone also turns host mode on.
    app.InitInstance(QStringLiteral("quillet"), {QStringLiteral("--requests")});
    EXPECT_TRUE(app.m_bHostMode) << "the requests belong to host mode";
    // With no arguments both flags are cleared and the path is empty, though earlier calls set
    // them.
    app.InitInstance(QStringLiteral("quillet"), {});
    EXPECT_EQ(app.m_strCmdLine, "");
    EXPECT_FALSE(app.m_bHostMode);
    EXPECT_FALSE(app.m_bRequests);
    // Get returns the instance on which InitInstance ran.
    EXPECT_EQ(CPlayerApp::Get(), &app);
}

TEST(PlayerApp, HelpOpensThePageBesideTheProgram) {
    App();
    QUrl opened;
    // The opener takes the place of opening the URL, so the test sees the URL without starting a
    // browser; returning true reports success.
    CPlayerApp::SetUrlOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    CPlayerApp::OnHelp();
    // An empty opener is set back so no later call reaches this lambda, whose captured URL ends
    // with the test.
    CPlayerApp::SetUrlOpener({});
    ASSERT_TRUE(opened.isLocalFile());
    EXPECT_EQ(QFileInfo(opened.toLocalFile()).fileName(), QStringLiteral("player.htm"));
    EXPECT_TRUE(QFileInfo(opened.toLocalFile()).isAbsolute());
    EXPECT_EQ(opened.toLocalFile(), CPlayerApp::HelpPath());
}

}  // namespace

TEST(PlayerApp, DecodedSourceReportsThroughTheStringTable) {
    App();
    CTestFolder folder;
    CPlayerApp app;
    app.InitInstance(QStringLiteral("quillet"), {});
    // A half-second wav for CPipedFile to serve at strPipe; Made tells whether that worked.
    ASSERT_TRUE(testtracks::WriteWav(folder.Path("song.wav"), 0.5));
    const std::string strPipe = folder.Path("pipe.wav");
    CPipedFile pipe(strPipe, folder.Path("song.wav"));
    ASSERT_TRUE(pipe.Made());

    QString strShown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A zero-delay timer fires only once an event loop runs, here the modal loop of the message
    // box that Open shows; it records the box's text and icon and closes it, so Open can return.
    QTimer::singleShot(0, [&] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            strShown = pBox->text();
            icon = pBox->icon();
            pBox->done(0);
        }
    });
    CDecodedSoundFile source;
    // Open fails on this file, and the one message shown is the string loaded for IDS_CANNOT_SEEK,
    // with the critical icon.
    EXPECT_FALSE(source.Open(strPipe, kOpenModeRead));
    EXPECT_EQ(strShown, LoadResourceString(IDS_CANNOT_SEEK));
    EXPECT_EQ(icon, QMessageBox::Critical);
}
