// The karaoke controls in the dialog: menu items and shortcuts, values written back,
// notices over the video, and the sync offset in the playback loop.
#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QWindow>

#include "player/app/KaraokeControls.h"
#include "tests/player/app/DlgFixture.h"
#include "tindlib/PitchShifter.h"
#include "tindlib/PlaybackManager.h"

namespace {

using namespace testtracks;

class KaraokeTest : public PlayerFixture {
protected:
    // Every test here drives the controls owned by the dialog that PlayerFixture shows.
    CKaraokeControls& Karaoke() { return *m_pDlg->GetKaraoke(); }
    QVariant Stored(const char* pszName) {
        // Reads the value a command wrote back under the Settings group of the application's
        // QSettings.
        return QSettings().value(QStringLiteral("Settings/") + QLatin1String(pszName));
    }
};

// With the build's vocal remover known before the dialog looks for it.
class KaraokeRemoverTest : public KaraokeTest {
protected:
    void SetUp() override {
        // The plugin is loaded before the base SetUp builds the dialog. The assertion after it
        // keeps these tests off the disabled path.
        ASSERT_TRUE(tindlib::CPlaybackManager::LoadVocalRemoverPlugin(
            std::string(SKELLAN_PLUGIN_DIR) + "/libgstskellan.so"));
        KaraokeTest::SetUp();
        ASSERT_TRUE(Karaoke().GetAction(EKaraokeCommand::ToggleVocals)->isEnabled());
    }
};

TEST_F(KaraokeTest, TheMenuHoldsTheItemsWithTheirShortcuts) {
    std::unique_ptr<QMenu> pMenu(m_pDlg->CreateContextMenu());
    // Each item's text with its expected shortcut. An empty QKeySequence means the item has no
    // shortcut.
    const std::pair<const char*, QKeySequence> expected[] = {
        {"Remove vocals", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"Key up", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"Key down", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"Original key", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"Lyrics earlier", QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {"Lyrics later", QKeySequence(Qt::CTRL | Qt::Key_Right)},
        {"Reset sync", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"Music on the left channel only", QKeySequence()},
        {"Music on the right channel only", QKeySequence()},
        {"Slower", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
        {"Faster", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
        {"Normal tempo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
        {"Louder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
        {"Quieter", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
    };
    const QList<QAction*> actions = pMenu->actions();
    for (const auto& [pszText, shortcut] : expected) {
        SCOPED_TRACE(pszText);
        auto it = std::find_if(actions.begin(), actions.end(),
                               [&](QAction* a) { return a->text() == QLatin1String(pszText); });
        ASSERT_NE(it, actions.end());
        EXPECT_EQ((*it)->shortcut(), shortcut);
        // ApplicationShortcut lets each shortcut fire from any window of the program, including
        // the full-screen view tested below.
        EXPECT_EQ((*it)->shortcutContext(), Qt::ApplicationShortcut);
    }
    EXPECT_TRUE(Karaoke().GetAction(EKaraokeCommand::ToggleVocals)->isCheckable());
}

TEST_F(KaraokeTest, KeyCommandsClampWriteBackAndSayTheKey) {
    // Key and tempo changes need the pitch shifter, so without it these checks cannot hold.
    if (!tindlib::CPitchShifter::IsAvailable()) {
        GTEST_SKIP() << "no Rubber Band library";
    }
    Karaoke().Execute(EKaraokeCommand::KeyUp);
    Karaoke().Execute(EKaraokeCommand::KeyUp);
    // Each KeyUp is one semitone: two give +2. The value is shown, stored and passed to the
    // playback manager.
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Key +2"));
    EXPECT_EQ(Stored("KeySemitones").toInt(), 2);
    EXPECT_EQ(m_pApp->GetPlaybackManager().GetKeySemitones(), 2);
    // Ten steps down from +2 would reach -8, but the key stops at -6.
    for (int i = 0; i < 10; ++i) {
        Karaoke().Execute(EKaraokeCommand::KeyDown);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Key -6"));
    EXPECT_EQ(Karaoke().GetSettings().nKeySemitones, -6);
    EXPECT_EQ(m_pApp->GetPlaybackManager().GetKeySemitones(), -6);
    Karaoke().Execute(EKaraokeCommand::OriginalKey);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Original key"));
    EXPECT_EQ(Stored("KeySemitones").toInt(), 0);
    EXPECT_EQ(m_pApp->GetPlaybackManager().GetKeySemitones(), 0);
}

TEST_F(KaraokeTest, TempoCommandsStepClampAndSayTheTempo) {
    if (!tindlib::CPitchShifter::IsAvailable()) {
        GTEST_SKIP() << "no Rubber Band library";
    }
    Karaoke().Execute(EKaraokeCommand::TempoSlower);
    Karaoke().Execute(EKaraokeCommand::TempoSlower);
    // Two steps giving -10 % means a 5 % step; the manager's tempo is 1 - 10 / 100 = 0.9.
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Tempo -10 %"));
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetTempo(), 0.9);
    // Ten steps up from -10 % would reach +40 %; the tempo stops at +25 %, which is a factor of
    // 1.25.
    for (int i = 0; i < 10; ++i) {
        Karaoke().Execute(EKaraokeCommand::TempoFaster);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Tempo +25 %"));
    EXPECT_EQ(Karaoke().GetTempoPercent(), 25);
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetTempo(), 1.25);
    Karaoke().Execute(EKaraokeCommand::NormalTempo);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Normal tempo"));
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetTempo(), 1.0);
}

TEST_F(KaraokeTest, VolumeCommandsStepClampWriteBackAndSayTheVolume) {
    // Two steps from the start reaching 80 % means 10 % steps down from 100 %. The manager gets
    // the fraction 0.8.
    Karaoke().Execute(EKaraokeCommand::VolumeDown);
    Karaoke().Execute(EKaraokeCommand::VolumeDown);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Volume 80 %"));
    EXPECT_EQ(Stored("VolumePercent").toInt(), 80);
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetVolume(), 0.8);
    // Twelve more steps would reach -40 %, but volume stops at 0. Twelve up then stop at 100 %
    // rather than 120 %.
    for (int i = 0; i < 12; ++i) {
        Karaoke().Execute(EKaraokeCommand::VolumeDown);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Volume 0 %"));
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetVolume(), 0.0);
    for (int i = 0; i < 12; ++i) {
        Karaoke().Execute(EKaraokeCommand::VolumeUp);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Volume 100 %"));
    EXPECT_EQ(Stored("VolumePercent").toInt(), 100);
    EXPECT_DOUBLE_EQ(m_pApp->GetPlaybackManager().GetVolume(), 1.0);
}

TEST_F(KaraokeTest, SyncCommandsStepClampAndSayTheOffset) {
    // Four steps giving +40 ms means a 10 ms step. SyncOffsetSeconds is the same offset in
    // seconds.
    for (int i = 0; i < 4; ++i) {
        Karaoke().Execute(EKaraokeCommand::LyricsLater);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Lyrics +40 ms"));
    EXPECT_EQ(Stored("SyncOffsetMs").toInt(), 40);
    EXPECT_DOUBLE_EQ(Karaoke().SyncOffsetSeconds(), 0.04);
    // 150 steps earlier from +40 would reach -1460 ms; the offset stops at -1000 ms.
    for (int i = 0; i < 150; ++i) {
        Karaoke().Execute(EKaraokeCommand::LyricsEarlier);
    }
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Lyrics -1000 ms"));
    EXPECT_EQ(Stored("SyncOffsetMs").toInt(), -1000);
    Karaoke().Execute(EKaraokeCommand::ResetSync);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Lyrics 0 ms"));
    EXPECT_EQ(Stored("SyncOffsetMs").toInt(), 0);
}

// Without the remover the multiplex items are disabled too, and say why.
TEST_F(KaraokeTest, WithoutTheRemoverEveryVocalItemSaysWhy) {
    // Holds whether or not the remover is present. The channel items share the vocal item's state,
    // and a tooltip appears exactly when they are disabled.
    QAction* pVocals = Karaoke().GetAction(EKaraokeCommand::ToggleVocals);
    for (auto command : {EKaraokeCommand::MusicLeftOnly, EKaraokeCommand::MusicRightOnly}) {
        QAction* pAction = Karaoke().GetAction(command);
        EXPECT_EQ(pAction->isEnabled(), pVocals->isEnabled());
        EXPECT_EQ(pAction->toolTip().isEmpty(), pVocals->isEnabled());
    }
}

TEST_F(KaraokeTest, VocalRemovalTogglesOrSaysWhyItCannot) {
    QAction* pVocals = Karaoke().GetAction(EKaraokeCommand::ToggleVocals);
    // With no remover in this build, the only check left is that the disabled item explains
    // itself.
    if (!pVocals->isEnabled()) {
        EXPECT_FALSE(pVocals->toolTip().isEmpty()) << "a disabled item says why";
        return;
    }
    pVocals->trigger();
    EXPECT_TRUE(pVocals->isChecked());
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Vocals removed"));
    // The setting reads back as the string "true".
    EXPECT_EQ(Stored("VocalRemoval").toString(), QStringLiteral("true"));
    EXPECT_TRUE(m_pApp->GetPlaybackManager().GetVocalRemoval());
    pVocals->trigger();
    EXPECT_FALSE(pVocals->isChecked());
    EXPECT_EQ(Stored("VocalRemoval").toString(), QStringLiteral("false"));
    EXPECT_FALSE(m_pApp->GetPlaybackManager().GetVocalRemoval());
}

// Multiplex: one channel on both sides, through the remover, which the choice switches on.
TEST_F(KaraokeRemoverTest, MusicOnOneChannelSwitchesRemovalOnAndBackToTheCentre) {
    QAction* pVocals = Karaoke().GetAction(EKaraokeCommand::ToggleVocals);
    QAction* pLeft = Karaoke().GetAction(EKaraokeCommand::MusicLeftOnly);
    QAction* pRight = Karaoke().GetAction(EKaraokeCommand::MusicRightOnly);
    ASSERT_TRUE(pLeft->isCheckable());
    ASSERT_TRUE(pRight->isCheckable());
    const struct {
        QAction* pAction;  // null: Remove vocals
        bool bVocals, bLeft, bRight;
        int nChannel;
        const char* pszNotice;
    } steps[] = {
        {pLeft, true, true, false, 1, "Music on the left channel only"},
        {pRight, true, false, true, 2, "Music on the right channel only"},
        {pRight, true, false, false, 0, "Vocals removed"},  // again: the centre removed
        {pLeft, true, true, false, 1, "Music on the left channel only"},
        {nullptr, false, false, false, 0, "Vocals restored"},
    };
    // Channel 1 is left and 2 is right. Picking a channel turns removal on. Picking the checked
    // channel again goes back to centre removal, channel 0, with removal still on. Remove vocals
    // turns everything off.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pszNotice);
        (step.pAction ? step.pAction : pVocals)->trigger();
        EXPECT_EQ(pVocals->isChecked(), step.bVocals);
        EXPECT_EQ(pLeft->isChecked(), step.bLeft);
        EXPECT_EQ(pRight->isChecked(), step.bRight);
        EXPECT_EQ(Karaoke().GetVocalChannel(), step.nChannel);
        EXPECT_EQ(Karaoke().GetNoticeText(), QLatin1String(step.pszNotice));
        EXPECT_EQ(m_pApp->GetPlaybackManager().GetVocalRemoval(), step.bVocals);
    }
    // The last step turned removal off, and that is what stays stored.
    EXPECT_EQ(Stored("VocalRemoval").toString(), QStringLiteral("false"));
}

// Switching removal on, the remover's reading of the playing track gives the hint.
TEST_F(KaraokeRemoverTest, SwitchingRemovalOnSaysWhenTheTrackLooksMonoOrMultiplex) {
    QAction* pVocals = Karaoke().GetAction(EKaraokeCommand::ToggleVocals);
    // Eight seconds of 44100 frames, each stored as a left and right sample.
    constexpr size_t kFrames = 8 * 44100;
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    std::vector<int16_t> mono(2 * kFrames), multiplex(2 * kFrames), stereo(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const auto a = static_cast<int16_t>(noise(rng));
        const auto b = static_cast<int16_t>(noise(rng));
        mono[2 * i] = mono[2 * i + 1] = a;
        multiplex[2 * i] = a;  // music on one side, the guide vocal on the other
        multiplex[2 * i + 1] = b;
        // Left is a + b/2 and right is a - b/2. For a = 1000 and b = 400 that is 1200 and 800: a
        // shared centre plus an opposite side part.
        stereo[2 * i] = static_cast<int16_t>(a + b / 2);  // a shared centre, some sides
        stereo[2 * i + 1] = static_cast<int16_t>(a - b / 2);
    }
    const struct {
        const char* pszTitle;
        const std::vector<int16_t>* pSamples;
        const char* pszHint;  // null: no hint, the notice stays "Vocals removed"
    } cases[] = {
        {"mono", &mono, "This track looks mono: vocal removal cannot work"},
        {"multiplex", &multiplex,
         "The vocal seems to be on one channel: try multiplex (music on the left or right "
         "channel only)"},
        {"stereo", &stereo, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszTitle);
        // With no audio length, MakeTrack writes only the CDG; the WAV beside it comes from
        // WriteWavFrames under the same title.
        const std::string strCdg = MakeTrack(c.pszTitle, 0.3, 5, 9, 0);
        ASSERT_TRUE(WriteWavFrames(m_pFolder->Path((std::string(c.pszTitle) + ".wav").c_str()),
                                   *c.pSamples));
        m_pDlg->OpenTrack(strCdg);
        // Waiting until playback passes 0.2 s gives the remover audio to read when removal is
        // switched on.
        ASSERT_TRUE(WaitFor([&] { return m_pApp->GetPlayer().GetPositionInSeconds() > 0.2; }));
        pVocals->trigger();
        ASSERT_TRUE(pVocals->isChecked());
        EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Vocals removed"));
        if (c.pszHint != nullptr) {
            // The ceiling covers the first hint delay plus every retry, with one second to spare.
            EXPECT_TRUE(
                WaitFor([&] { return Karaoke().GetNoticeText() == c.pszHint; },
                        CKaraokeControls::kHintDelayMs +
                            CKaraokeControls::kHintRetries * CKaraokeControls::kHintRetryMs + 1000))
                << Karaoke().GetNoticeText().toStdString();
        } else {
            // Past the hint's time, nothing may have replaced the notice, and "Vocals removed"
            // itself must have cleared.
            QTest::qWait(CKaraokeControls::kHintDelayMs + 500);  // past the hint's time
            EXPECT_TRUE(Karaoke().GetNoticeText().isEmpty())
                << Karaoke().GetNoticeText().toStdString();
        }
        // Switching removal back off lets the next case start with it off again.
        pVocals->trigger();
    }
}

TEST_F(KaraokeTest, TheNoticeGoesAfterTwoSeconds) {
    Karaoke().Execute(EKaraokeCommand::LyricsLater);
    EXPECT_FALSE(Karaoke().GetNoticeText().isEmpty());
    // The notice must clear within kNoticeMs, with two seconds of slack for a loaded machine.
    EXPECT_TRUE(WaitFor([&] { return Karaoke().GetNoticeText().isEmpty(); },
                        CKaraokeControls::kNoticeMs + 2000));
}

// Shortcuts reach the controls from the video, windowed and full screen, while plain
// keys still switch full screen.
TEST_F(KaraokeTest, ShortcutsWorkInTheVideoAndFullScreen) {
    CCdgView* pView = m_pDlg->GetView();
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    pView->setFocus();
    ASSERT_TRUE(pView->hasFocus());
    // Ctrl+Right sent to the dialog's window while the video has focus is one LyricsLater step, 0
    // to 10 ms.
    QTest::keyClick(m_pDlg->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Karaoke().GetSettings().nSyncOffsetMs, 10);
    EXPECT_FALSE(pView->IsFullScreen()) << "a shortcut is not a key for the video";

    // Full screen puts the view in a window of its own, so the keys below go to its window handle.
    m_pDlg->OnFullScreen();
    ASSERT_TRUE(WaitFor([&] { return pView->IsFullScreen(); }));
    pView->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pView));
    QWindow* pFull = pView->windowHandle();
    QTest::keyClick(pFull, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Karaoke().GetSettings().nSyncOffsetMs, 20);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Lyrics +20 ms"));
    QTest::keyClick(pFull, Qt::Key_Backspace, Qt::ControlModifier);
    // Processing events before checking lets the reset from Ctrl+Backspace take effect.
    QApplication::processEvents();
    EXPECT_EQ(Karaoke().GetSettings().nSyncOffsetMs, 0);
    EXPECT_TRUE(pView->IsFullScreen());
    // A plain Space still reaches the view and takes it out of full screen.
    QTest::keyClick(pFull, Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return !pView->IsFullScreen(); }));
}

// Records the position each packet was executed at.
class CDueRecorder : public IPlaybackObserver {
public:
    void OnPacketExecuted(int32_t nIndex, double dPosition,
                          std::chrono::steady_clock::time_point) override {
        std::lock_guard lock(m_mutex);
        // Locked because the playback thread calls this while the test thread reads Executed.
        m_executed.emplace_back(nIndex, dPosition);
    }
    void OnStopPosted() override {}
    std::vector<std::pair<int32_t, double>> Executed() {
        std::lock_guard lock(m_mutex);
        return m_executed;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int32_t, double>> m_executed;
};

// The offset is set before the track opens: one value for all songs keeps it.
class SyncOffsetTest : public KaraokeTest, public ::testing::WithParamInterface<int> {
protected:
    // Set in the constructor because gtest runs it before SetUp, which is where the setting takes
    // effect.
    SyncOffsetTest() { m_bPerSongMemory = false; }
};

// With offset o, the packet at t is executed once the heard position reaches t + o, and
// not long after.
TEST_P(SyncOffsetTest, PacketsRunAtTheirTimePlusTheOffset) {
    const int nOffsetMs = GetParam();
    const EKaraokeCommand step =
        nOffsetMs > 0 ? EKaraokeCommand::LyricsLater : EKaraokeCommand::LyricsEarlier;
    // Presses the step needed to reach the offset: 300 ms with 10 ms steps is 30 presses, and 0
    // needs none.
    for (int i = 0; i < std::abs(nOffsetMs) / kSyncOffsetStepMs; ++i) {
        Karaoke().Execute(step);
    }
    ASSERT_EQ(Karaoke().GetSettings().nSyncOffsetMs, nOffsetMs);
    CDueRecorder recorder;
    // The local recorder replaces the fixture's observer and is removed again before it goes out
    // of scope.
    m_pDlg->SetObserver(&recorder);
    // Red at 0.5 s, green at 1.0 s, a 3 s track with 3 s of WAV audio.
    m_pDlg->OpenTrack(MakeTrack("track", 0.5, 1.0, 3.0, 3.0));
    ASSERT_TRUE(WaitFor([&] { return m_pApp->GetPlayer().GetPositionInSeconds() > 1.6; }));
    m_pDlg->SetObserver(nullptr);
    const double dOffset = nOffsetMs / 1000.0;
    std::vector<double> lateness;
    for (const auto& [nIndex, dPosition] : recorder.Executed()) {
        const double dDue = CdgPacketTime(nIndex) + dOffset;
        // Executing a packet before its time plus the offset fails at once.
        ASSERT_GE(dPosition, dDue) << "packet " << nIndex << " executed early";
        // Packets due before 0.3 s are left out of the lateness, since they come before the audio
        // is under way.
        if (dDue > 0.3) {  // once the audio runs
            lateness.push_back(dPosition - dDue);
        }
    }
    ASSERT_GT(lateness.size(), 100u);
    std::sort(lateness.begin(), lateness.end());
    // The middle of the sorted lateness values must stay under 50 ms, so a few slow packets cannot
    // fail the test.
    EXPECT_LT(lateness[lateness.size() / 2], 0.05) << "median lateness";
    // Nothing due yet was executed: the last packet run is due before the position.
    const double dLastDue = CdgPacketTime(recorder.Executed().back().first) + dOffset;
    EXPECT_LT(dLastDue, m_pApp->GetPlayer().GetPositionInSeconds());
}

// Runs the test with the lyrics 300 ms later, 300 ms earlier and not moved; the lambda names each
// case by the sign of its offset.
INSTANTIATE_TEST_SUITE_P(Offsets, SyncOffsetTest, ::testing::Values(300, -300, 0),
                         [](const auto& info) {
                             return info.param > 0   ? std::string("Later")
                                    : info.param < 0 ? std::string("Earlier")
                                                     : std::string("None");
                         });

}  // namespace
