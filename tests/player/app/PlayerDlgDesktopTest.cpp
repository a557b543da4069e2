// The player as a desktop runs it: the default audio output through a real sound server
// (PulseAudio or PipeWire, a null output), no server at all, audio that cannot be played,
// and honest messages.
#include <string>
#include <tuple>

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "player/util/ResourceStrings.h"
#include "tests/player/app/DlgFixture.h"
#include "tests/support/NullSoundServer.h"

namespace {

using namespace testtracks;

// The output each test plays through (empty: the default, TINDLIB_AUDIO_SINK unset) and
// the sound server behind it.
using DesktopOutput = std::tuple<std::string, SoundServerKind>;

class DesktopOutputTest : public PlayerFixture,
                          public ::testing::WithParamInterface<DesktopOutput> {
protected:
    void SetUp() override {
        const auto& [strSink, kind] = GetParam();
        // TestSoundServer(kind) gives a server of the chosen kind; if it is not running, the
        // ASSERT ends SetUp with the server's error text, and PlayerFixture::SetUp is then
        // skipped.
        CNullSoundServer& server = TestSoundServer(kind);
        ASSERT_TRUE(server.IsRunning()) << server.Error();
        // Set before the base SetUp so that the audio output the player makes there connects to
        // this test server; the 1 overwrites any value already set.
        setenv("PULSE_SERVER", server.Address().c_str(), 1);
        // An empty sink string stands for the default output, so the variable is removed rather
        // than set to an empty value.
        if (strSink.empty()) {
            unsetenv("TINDLIB_AUDIO_SINK");
        } else {
            setenv("TINDLIB_AUDIO_SINK", strSink.c_str(), 1);
        }
        PlayerFixture::SetUp();
    }
    void TearDown() override {
        // The sink goes back to the same "fakesink sync=true" that NoSoundServerTest also leaves
        // behind, after the base TearDown has finished with the player.
        PlayerFixture::TearDown();
        setenv("TINDLIB_AUDIO_SINK", "fakesink sync=true", 1);
    }
};

// MakeTrack's times here put red at 0.6 s and green at 1.2 s, so the colours show whether the
// pictures follow the position actually heard through the server.
TEST_P(DesktopOutputTest, GraphicsFollowTheHeardAudio) {
    m_pDlg->OpenTrack(MakeTrack("track", 0.6, 1.2, 3.0, 4.0));
    // 1 is the status the other tests see while a track plays.
    EXPECT_EQ(Status(), 1);
    // A real output was made through the server, unlike in NoSoundServerTest.
    EXPECT_TRUE(m_pApp->GetPlaybackManager().HasOutput());
    // The default notice, not the no-output notice that NoSoundServerTest expects.
    EXPECT_EQ(m_pDlg->GetNotice(), QStringLiteral("\u00a9 2026 Brindle"));
    // A null output may hold the first audio back and then skip what came late, so the
    // red stretch may not be seen; what is seen follows the heard position.
    ASSERT_TRUE(WaitFor([&] { return Centre() == kGreen; }, 10000));
    // Green only shows once the heard position has reached 1.2 s.
    EXPECT_GE(m_pApp->GetPlayer().GetPositionInSeconds(), 1.2);
    ASSERT_TRUE(WaitFor(
        [&] { return static_cast<QLabel*>(m_pDlg->GetDlgItem(IDC_TIME))->text() == "0:01"; }));
    const std::vector<int32_t> indices = m_recorder.Indices();
    // At least as many packets as are due at 1.2 s must be recorded, even if the null output
    // dropped some late audio.
    ASSERT_GE(indices.size(), static_cast<size_t>(cdgauthor::CdgTrackWriter::PacketAt(1.2)));
    // Each recorded index equals its place in the list, so packets ran from 0 in file order with
    // none missing or repeated.
    for (size_t i = 0; i < indices.size(); ++i) {
        ASSERT_EQ(indices[i], static_cast<int32_t>(i)) << "no packet skipped";
    }
}

// Two sink settings crossed with every entry of kSoundServerKinds, so each server kind is tried
// both with the default output and with pulsesink.
INSTANTIATE_TEST_SUITE_P(Outputs, DesktopOutputTest,
                         ::testing::Combine(::testing::Values(std::string(),
                                                              std::string("pulsesink")),
                                            ::testing::ValuesIn(kSoundServerKinds)),
                         [](const ::testing::TestParamInfo<DesktopOutput>& info) {
                             // Names each instance "Default_" or "Pulsesink_" followed by
                             // SoundServerName of the kind.
                             return std::string(std::get<0>(info.param).empty() ? "Default"
                                                                                : "Pulsesink") +
                                    "_" + SoundServerName(std::get<1>(info.param));
                         });

class NoSoundServerTest : public PlayerFixture {
protected:
    void SetUp() override {
        // No server is reachable, and the sink is forced to pulsesink so that the player tries the
        // sound server and finds none.
        CNullSoundServer::UseNoServer();
        setenv("TINDLIB_AUDIO_SINK", "pulsesink", 1);
        PlayerFixture::SetUp();
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        // Leaves the environment the other fixtures expect: no PULSE_SERVER and the fakesink sink.
        unsetenv("PULSE_SERVER");
        setenv("TINDLIB_AUDIO_SINK", "fakesink sync=true", 1);
    }
};

// Even without an output the track opens as playing, and the notice line, not a modal box, reports
// it.
TEST_F(NoSoundServerTest, TheTrackPlaysInTimeAndTheDialogSaysSoOnce) {
    m_pDlg->OpenTrack(MakeTrack("track", 0.4, 0.8, 2.0, 3.0));
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(m_pDlg->GetNotice(), LoadResourceString(IDS_NO_AUDIO_OUTPUT));
    EXPECT_TRUE(m_messages.empty()) << "no modal box stops playback";
    ASSERT_TRUE(WaitFor([&] { return Centre() == kRed; }));
    // Red appears only after 0.4 s, so the position still advances in time with no audio output.
    EXPECT_GE(m_pApp->GetPlayer().GetPositionInSeconds(), 0.4);
    ASSERT_TRUE(WaitFor([&] { return Centre() == kGreen; }));
    // Said once: the next track plays without repeating it.
    m_pDlg->OpenTrack(MakeTrack("next", 0.2, 5, 6, 6));
    // The no-output notice is not repeated for the second track.
    EXPECT_NE(m_pDlg->GetNotice(), LoadResourceString(IDS_NO_AUDIO_OUTPUT));
    ASSERT_TRUE(WaitFor([&] { return Centre() == kRed; }));
}

class HonestMessagesTest : public PlayerFixture {};

TEST_F(HonestMessagesTest, AudioThatCannotBePlayedIsSaidAndTheGraphicsRunOnSilence) {
    // The last argument 0 leaves the audio to the file written next, which is 64 KiB of one
    // repeated byte and cannot be decoded.
    const std::string strCdg = MakeTrack("garbage", 0.3, 5, 6, 0);
    QFile mp3(QString::fromStdString(m_pFolder->Path("garbage.mp3")));
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write(QByteArray(64 * 1024, '\x5a'));
    mp3.close();
    m_pDlg->OpenTrack(strCdg);
    // Decoded audio is opened on a worker; the track shows meanwhile.
    EXPECT_TRUE(static_cast<QLabel*>(m_pDlg->GetDlgItem(IDC_CURRENT_FILE))
                    ->text()
                    .contains(QStringLiteral("garbage.cdg")));
    // The notice is set only once the worker has finished opening the audio, so the test waits for
    // that before checking it.
    ASSERT_TRUE(WaitFor([&] { return !m_pDlg->IsAudioOpening(); }));
    EXPECT_EQ(m_pDlg->GetNotice(), LoadResourceString(IDS_AUDIO_NOT_PLAYED));
    // The tooltip names the audio file that failed.
    const QString strTip = m_pDlg->GetDlgItem(IDC_NOTICE)->toolTip();
    EXPECT_TRUE(strTip.contains(QStringLiteral("garbage.mp3"))) << strTip.toStdString();
    EXPECT_TRUE(m_messages.empty());
    // The status is 1 although the audio failed, because the packets run against silence.
    EXPECT_EQ(Status(), 1) << "played against silence";
    ASSERT_TRUE(WaitFor([&] { return Centre() == kRed; }));

    // A good track afterwards brings the notice back.
    m_pDlg->OpenTrack(MakeTrack("good", 0.2, 5, 6, 6));
    EXPECT_EQ(m_pDlg->GetNotice(), QStringLiteral("\u00a9 2026 Brindle"));
}

TEST_F(HonestMessagesTest, CannotOpenNamesTheFileAndTheReason) {
    const struct {
        const char* pszName;
        std::string strPath;
        int nReason;
    } rows[] = {
        {"missing file", m_pFolder->Path("nothere.cdg"), IDS_REASON_NOT_FOUND},
        {"a folder", m_pFolder->Path(""), IDS_REASON_FOLDER},
        {"an empty track", m_pFolder->Path("empty.cdg"), IDS_REASON_EMPTY},
        {"a disc image shorter than a sector", m_pFolder->Path("short.bin"), IDS_REASON_EMPTY},
    };
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(QString::fromStdString(m_pFolder->Path("empty.cdg"))).open(QIODevice::WriteOnly);
    QFile shortBin(QString::fromStdString(m_pFolder->Path("short.bin")));
    ASSERT_TRUE(shortBin.open(QIODevice::WriteOnly));
    // 2000 zero bytes is fewer bytes than a sector holds.
    shortBin.write(QByteArray(2000, '\0'));
    shortBin.close();
    for (const auto& row : rows) {
        // Both lists are cleared for each row, so the size check of 1 counts only this open.
        m_messages.clear();
        m_details.clear();
        m_pDlg->OpenTrack(row.strPath);
        ASSERT_EQ(m_messages.size(), 1u) << row.pszName;
        EXPECT_EQ(m_messages[0].first, IDS_CANNOT_OPEN) << row.pszName;
        // The detail text starts with the file name and ends with the reason string chosen for
        // that row.
        EXPECT_TRUE(m_details[0].endsWith(LoadResourceString(row.nReason)))
            << row.pszName << ": " << m_details[0].toStdString();
        const QString strName = QFileInfo(QString::fromStdString(row.strPath)).fileName();
        EXPECT_TRUE(m_details[0].startsWith(strName)) << row.pszName;
    }
}

// The packets run to 700 s, but the last argument 0 gives silence, which the comment below puts at
// ten minutes.
TEST_F(HonestMessagesTest, SilenceEndsAtItsLength) {
    m_pDlg->OpenTrack(MakeTrack("silent", 0.2, 700, 700, 0));
    ASSERT_TRUE(WaitFor([&] { return Centre() == kRed; }));
    // Near the end of the ten minutes of silence, the track stops as at any end of audio.
    ASSERT_TRUE(m_pApp->GetPlayer().SetPositionInSeconds(598.5));
    // Status 0 with packet index 0 means stopped and rewound, even though packets run on to 700 s.
    ASSERT_TRUE(WaitFor([&] { return Status() == 0 && m_pDlg->GetPacketIndex() == 0; }, 8000));
    ASSERT_TRUE(WaitFor([&] { return Centre() == kBlack; }));
}

TEST_F(HonestMessagesTest, HelpWithoutABrowserSaysWhereTheManualIs) {
    // The opener reports failure, so F1 cannot open the manual in a browser.
    CPlayerApp::SetUrlOpener([](const QUrl&) { return false; });
    QTest::keyClick(m_pDlg.get(), Qt::Key_F1);
    // The opener is static, so it is reset straight after the synchronous key click, before the
    // checks, to keep it from reaching later tests.
    CPlayerApp::SetUrlOpener(nullptr);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, IDS_MANUAL_AT);
    EXPECT_EQ(m_details[0], CPlayerApp::HelpPath());
}

}  // namespace
