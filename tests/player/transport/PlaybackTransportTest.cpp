// The transport without the dialog: a real player on a clocked fake sink, the loop on its own
// thread, and ticks either driven one by one or from the tick timer.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "player/cdg/CdgFile.h"
#include "player/cdg/CdgScreen.h"
#include "player/transport/PlaybackTransport.h"
#include "player/transport/TickTimer.h"
#include "player/transport/TrackReader.h"
#include "tests/player/app/TestTracks.h"
#include "tests/support/NullSoundServer.h"
#include "tindlib/PlaybackManager.h"
#include "tindlib/SoundFilePlayer.h"
#include "tindlib/WaveFile.h"
#include "tindlib/core/SingleLockEx.h"

namespace {

using namespace std::chrono_literals;
using tindlib::CSoundFilePlayer;
using Clock = std::chrono::steady_clock;

// What the transport reports, recorded on whatever thread it comes, and a queue standing in
// for the UI thread's event loop: the reports the dialog queues are run by the test's thread.
class CReports : public CPlaybackTransport::IListener, public IPlaybackObserver {
public:
    // One record per executed packet: its index in the file and the audio position the transport
    // passed with it.
    struct Packet {
        int32_t nIndex;
        double dPosition;
    };

    // Seconds, outputs and packets arrive from other threads, so each list is changed only under
    // m_mutex. The counters are atomics instead.
    void OnTimeChanged(int nSeconds) override {
        std::lock_guard lock(m_mutex);
        m_seconds.push_back(nSeconds);
    }
    // The count goes up at once on the reporting thread, but the owner's reaction is only queued
    // and runs later in RunQueued, on the test's thread.
    void OnPacketsEnded() override {
        ++m_nPacketsEnded;
        Post(m_onPacketsEnded);
    }
    void OnAudioEnded() override {
        ++m_nAudioEnded;
        Post(m_onAudioEnded);
    }
    // The count shows how often the transport asked for a frame. The return value tells it whether
    // the frame was shown, and tests set it to false to make the transport keep asking.
    bool ShowFrame() override {
        ++m_nFramesAsked;
        return m_bFrameShown;
    }
    void OnOutputChanged(bool bHasOutput) override {
        std::lock_guard lock(m_mutex);
        m_outputs.push_back(bHasOutput);
    }
    // The record is pushed under the lock, but m_onPacket is called after the lock is released. A
    // hook that blocks, as one test's does, therefore holds the playback thread without holding
    // the mutex that the accessors need.
    void OnPacketExecuted(int32_t nIndex, double dPosition, Clock::time_point) override {
        {
            std::lock_guard lock(m_mutex);
            m_packets.push_back({nIndex, dPosition});
        }
        if (m_onPacket) {
            m_onPacket();
        }
    }
    void OnStopPosted() override {}

    // Runs the queued reports, as the UI thread's event loop would.
    void RunQueued() {
        // The queue is swapped out under the lock and the calls run after the lock is released. A
        // call that posts a new report therefore does not deadlock, and that report runs on the
        // next RunQueued.
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls.swap(m_queued);
        }
        for (auto& call : calls) {
            call();
        }
    }
    // The accessors return copies taken under the lock, so a test can inspect them while the loop
    // keeps adding.
    std::vector<Packet> Packets() {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    std::vector<int> Seconds() {
        std::lock_guard lock(m_mutex);
        return m_seconds;
    }
    std::vector<bool> Outputs() {
        std::lock_guard lock(m_mutex);
        return m_outputs;
    }

    // What the owner does with each report, on the "UI thread"; set before the loop runs.
    std::function<void()> m_onPacketsEnded;
    std::function<void()> m_onAudioEnded;
    std::function<void()> m_onPacket;  // on the playback thread, after each packet
    std::atomic<int> m_nPacketsEnded{0};
    std::atomic<int> m_nAudioEnded{0};
    std::atomic<int> m_nFramesAsked{0};
    // True by default, so each frame the transport asks for counts as shown.
    std::atomic<bool> m_bFrameShown{true};

private:
    // An empty function is never queued, so a report with no owner reaction only bumps its
    // counter.
    void Post(const std::function<void()>& call) {
        if (call) {
            std::lock_guard lock(m_mutex);
            m_queued.push_back(call);
        }
    }

    std::mutex m_mutex;
    std::vector<Packet> m_packets;
    std::vector<int> m_seconds;
    std::vector<bool> m_outputs;
    std::deque<std::function<void()>> m_queued;
};

// The player plays m_wave under m_manager. The transport ties the player, the reader, the screen
// and the reports together, and reads the sync offset through a lambda each time it needs it.
// m_loop runs RunLoop once Load has started it.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fake sink with sync=true plays against the clock without sound hardware, so the
        // position advances in real time.
        setenv("TINDLIB_AUDIO_SINK", "fakesink sync=true", 1);
        m_player.SetPlaybackManager(&m_manager);
        m_transport.SetObserver(&m_reports);
        // As the dialog does: Stop when the packets ran out, unless reopened or rewound.
        m_reports.m_onPacketsEnded = [this] {
            // HasPacketsEnded is checked when the queued call runs, not when the end is reported.
            // A rewind or a new track in between therefore cancels the Stop.
            if (m_transport.HasPacketsEnded()) {
                m_transport.Stop();
            }
        };
    }
    void TearDown() override {
        // The order matters. The timer stops ticking first, then Stop and EndLoop release the loop
        // so that join can return, and only after that is the sound file detached.
        m_timer.Kill();
        m_transport.Stop();
        m_transport.EndLoop();
        if (m_loop.joinable()) {
            m_loop.join();
            EXPECT_TRUE(m_transport.IsLoopDone());
        }
        // Members are destroyed in reverse order, m_wave before m_player, so the player is
        // detached from the wave file here first.
        m_player.SetSoundFile(nullptr);
    }

    // A track turning red at dRed and green at dGreen, dLength seconds of packets, with
    // dAudio seconds of WAV audio, handed to the player; the loop starts.
    void Load(double dRed, double dGreen, double dLength, double dAudio) {
        // Both files use the stem "song" in the same directory, so a second Load writes over the
        // first track's files.
        const std::string strCdg = m_dir.filePath(QStringLiteral("song.cdg")).toStdString();
        const std::string strWav = m_dir.filePath(QStringLiteral("song.wav")).toStdString();
        ASSERT_TRUE(testtracks::ColourTrack(dRed, dGreen, dLength).WriteCdg(strCdg));
        ASSERT_TRUE(testtracks::WriteWav(strWav, dAudio));
        ASSERT_TRUE(m_reader.Open(strCdg));
        ASSERT_TRUE(m_wave.Open(strWav, 64));
        ASSERT_TRUE(m_player.SetSoundFile(&m_wave));
        // The loop thread starts only once. Later Loads reuse it with the newly opened files.
        if (!m_loop.joinable()) {
            m_loop = std::thread([this] { m_transport.RunLoop(); });
        }
    }
    // Polls (running the queued reports) until the condition holds or the limit passes.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
        // Queued reports run before each check, so a condition that waits on the owner's Stop can
        // come true. With a condition that is always false, the call serves as a wait that still
        // runs those reports.
        const auto until = Clock::now() + limit;
        for (;;) {
            m_reports.RunQueued();
            if (condition()) {
                return true;
            }
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    // Driving ticks by hand lets a test count the end-check delay exactly, instead of depending on
    // the timer.
    void Ticks(int nCount) {
        for (int i = 0; i < nCount; ++i) {
            m_transport.Tick();
        }
    }
    // Reads one pixel's palette index under the screen's lock. The colour track gives 0 before
    // dRed, 1 from dRed on and 2 from dGreen on, as the tests expect.
    uint8_t Centre() {
        tindlib::CScopedLock hold(m_screen.GetLock());
        return m_screen.GetPictureIndex(150, 100);
    }
    int Status() { return m_player.GetStatus(); }
    // Every packet executed so far ran in file order from the first, and was due: its time
    // lay strictly before the audio position of its pass less the sync offset.
    void ExpectInOrderAndDue(double dOffset = 0.0) {
        const auto packets = m_reports.Packets();
        for (size_t i = 0; i < packets.size(); ++i) {
            ASSERT_EQ(packets[i].nIndex, static_cast<int32_t>(i))
                << "no packet skipped or repeated";
            // The comparison is strict. With an offset of 0.5 and a position of 1.0, a packet
            // counts as due only if its time is before 0.5 s.
            ASSERT_LT(CdgPacketTime(packets[i].nIndex), packets[i].dPosition - dOffset);
        }
    }

    QTemporaryDir m_dir;
    tindlib::CPlaybackManager m_manager;
    CSoundFilePlayer m_player;
    tindlib::CWaveFile m_wave;
    CTrackReader m_reader;
    CCdgScreen m_screen;
    CReports m_reports;
    // Atomic because the transport reads it through the lambda on the loop thread while tests
    // change it.
    std::atomic<double> m_dSyncOffset{0.0};
    // Declared after every member it refers to, so those members are built before it and destroyed
    // after it.
    CPlaybackTransport m_transport{m_player, m_reader, m_screen, m_reports,
                                   [this] { return m_dSyncOffset.load(); }};
    CTickTimer m_timer;
    std::thread m_loop;
};

TEST_F(TransportTest, ThePacketsFollowTheAudioClockInOrderWithTheTimeOncePerSecond) {
    // Red at 0.3 s, green at 1.2 s, 3 s of packets and 4 s of audio, so the packets run out first.
    Load(0.3, 1.2, 3.0, 4.0);
    EXPECT_TRUE(m_transport.TogglePlayback());
    // Starting play arms the end check with the full delay.
    EXPECT_EQ(m_transport.GetEndCheckDelay(), CPlaybackTransport::kEndCheckTicks);
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    EXPECT_GE(m_player.GetPositionInSeconds(), 0.3);
    ASSERT_TRUE(WaitFor([&] { return Centre() == 2; }));
    EXPECT_GE(m_player.GetPositionInSeconds(), 1.2);
    ASSERT_TRUE(WaitFor([&] { return m_reports.Seconds().size() >= 2; }));
    EXPECT_EQ(m_reports.Seconds()[0], 0);
    EXPECT_EQ(m_reports.Seconds()[1], 1) << "each whole second once";
    ExpectInOrderAndDue();
}

TEST_F(TransportTest, TheSyncOffsetHoldsEachPacketBackByItsLength) {
    // With an offset of 0.5, red at 0.2 s may appear only once the audio reaches 0.2 + 0.5 = 0.7
    // s.
    m_dSyncOffset = 0.5;
    Load(0.2, 2.0, 3.0, 4.0);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    EXPECT_GE(m_player.GetPositionInSeconds(), 0.7);
    ExpectInOrderAndDue(0.5);
}

TEST_F(TransportTest, PauseHoldsThePacketsAndResumeGoesOn) {
    // Both colour changes come late (red at 5 s), so the pause falls while the picture is still
    // unchanged.
    Load(5, 6, 8, 8);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return m_reports.Packets().size() > 60; }));
    EXPECT_FALSE(m_transport.TogglePlayback());
    EXPECT_EQ(Status(), CSoundFilePlayer::kPaused);
    const size_t nAtPause = m_reports.Packets().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_reports.Packets().size(), nAtPause);
    Ticks(300);  // paused is never the end, however long
    EXPECT_EQ(m_reports.m_nAudioEnded, 0);
    EXPECT_TRUE(m_transport.TogglePlayback());
    ASSERT_TRUE(WaitFor([&] { return m_reports.Packets().size() > nAtPause + 30; }));
    ExpectInOrderAndDue();
}

TEST_F(TransportTest, StopRewindsClearsAndTurnsTheEndCheckOff) {
    Load(0.2, 5, 6, 6);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    // Stop rewinds the audio and the packet index to 0, blanks the picture and disarms the end
    // check. Because of that, 200 ticks later still report no end.
    m_transport.Stop();
    EXPECT_EQ(Status(), CSoundFilePlayer::kStopped);
    EXPECT_EQ(m_transport.GetPacketIndex(), 0);
    EXPECT_EQ(Centre(), 0);
    EXPECT_EQ(m_transport.GetEndCheckDelay(), 0);
    Ticks(200);
    EXPECT_EQ(m_reports.m_nAudioEnded, 0) << "a stopped track is not ended again";
    // Playing again starts from the first packet.
    const size_t nBefore = m_reports.Packets().size();
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return m_reports.Packets().size() > nBefore; }));
    EXPECT_EQ(m_reports.Packets()[nBefore].nIndex, 0);
}

TEST_F(TransportTest, WithoutASourcePlayDoesNothing) {
    // No Load here: the reader has packets but the player has no sound file. Toggling therefore
    // cannot start play, and the end check stays at 0.
    const std::string strCdg = m_dir.filePath(QStringLiteral("silent.cdg")).toStdString();
    ASSERT_TRUE(testtracks::ColourTrack(0.1, 0.2, 0.3).WriteCdg(strCdg));
    ASSERT_TRUE(m_reader.Open(strCdg));
    EXPECT_FALSE(m_transport.TogglePlayback());
    EXPECT_EQ(Status(), CSoundFilePlayer::kStopped);
    EXPECT_EQ(m_transport.GetEndCheckDelay(), 0);
}

TEST_F(TransportTest, PacketsRunningOutAreReportedOnceAndTheOwnersStopRewinds) {
    // The packets run out at 0.4 s while the audio goes on to 4 s, so the end comes from the
    // packets. The owner's queued Stop then rewinds to packet 0 and clears the ended flag.
    Load(0.1, 0.2, 0.4, 4.0);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return m_reports.m_nPacketsEnded > 0; }));
    ASSERT_TRUE(WaitFor([&] { return Status() == CSoundFilePlayer::kStopped; }));
    EXPECT_EQ(m_transport.GetPacketIndex(), 0);
    EXPECT_FALSE(m_transport.HasPacketsEnded());
    // Waiting a further 1.2 s, while queued calls run, shows there is no second report. The packet
    // count equals the number of packets before 0.4 s.
    WaitFor([] { return false; }, 1200ms);
    EXPECT_EQ(m_reports.m_nPacketsEnded, 1);
    EXPECT_EQ(m_reports.Packets().size(),
              static_cast<size_t>(cdgauthor::CdgTrackWriter::PacketAt(0.4)));
}

TEST_F(TransportTest, TheEndOfOneTrackSparesTheTrackOpenedBeforeItIsHandled) {
    Load(0.1, 0.2, 0.4, 4.0);
    m_transport.TogglePlayback();
    // The report waits, as a queued call does while the UI thread is busy.
    const auto until = Clock::now() + 5s;
    // This loop sleeps without calling RunQueued, so the ended report is counted but its queued
    // Stop waits.
    while (m_reports.m_nPacketsEnded == 0 && Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(m_reports.m_nPacketsEnded, 1);
    {
        // The hold is kept across Stop, Load and TogglePlayback until the end of this scope.
        const auto hold = m_transport.Hold();
        m_transport.Stop();
        Load(0.3, 5, 6, 6);
        m_transport.TogglePlayback();
    }
    // The stale Stop runs here, but HasPacketsEnded is false for the new track, so playback goes
    // on.
    WaitFor([] { return false; }, 300ms);
    EXPECT_EQ(Status(), CSoundFilePlayer::kPlaying) << "the old report stopped the new track";
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
}

TEST_F(TransportTest, StoppedAudioCountsAsTheEndOnlyOnTheHundredthTick) {
    // 0.2 s of audio under 6 s of packets: the audio stops long before the packets, and only the
    // tick can declare the end.
    Load(0.05, 5, 6, 0.2);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Status() == CSoundFilePlayer::kStopped; }));
    const int32_t nReached = m_transport.GetPacketIndex();
    EXPECT_GT(nReached, 0);
    // After kEndCheckTicks - 1 ticks the delay reads 1. The next tick reaches 0, reports the end,
    // rewinds and blanks the picture.
    Ticks(CPlaybackTransport::kEndCheckTicks - 1);
    EXPECT_EQ(m_transport.GetEndCheckDelay(), 1);
    EXPECT_EQ(m_reports.m_nAudioEnded, 0);
    // The loop may still finish the packet it had begun when the player stopped.
    EXPECT_GE(m_transport.GetPacketIndex(), nReached) << "not rewound inside the delay";
    Ticks(1);
    EXPECT_EQ(m_reports.m_nAudioEnded, 1);
    EXPECT_EQ(m_transport.GetPacketIndex(), 0);
    EXPECT_EQ(Centre(), 0);
    EXPECT_EQ(m_transport.GetEndCheckDelay(), 0);
}

TEST_F(TransportTest, PlayPauseRestartsTheDelay) {
    Load(0.05, 5, 6, 0.2);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Status() == CSoundFilePlayer::kStopped; }));
    // These 60 ticks use up part of the delay. Toggling plays the short audio again and resets the
    // delay to the full count, so the end needs all kEndCheckTicks once more.
    Ticks(60);
    m_transport.TogglePlayback();  // plays the short audio again
    EXPECT_EQ(m_transport.GetEndCheckDelay(), CPlaybackTransport::kEndCheckTicks);
    ASSERT_TRUE(WaitFor([&] { return Status() == CSoundFilePlayer::kStopped; }));
    Ticks(CPlaybackTransport::kEndCheckTicks - 1);
    EXPECT_EQ(m_reports.m_nAudioEnded, 0);
    Ticks(1);
    EXPECT_EQ(m_reports.m_nAudioEnded, 1);
}

TEST_F(TransportTest, SilenceEndsAtItsLength) {
    Load(0.05, 5, 6, 6);
    // The end is set at 0.3 s, well before the 6 s of audio run out, so here the tick ends play by
    // position rather than because the player stopped.
    m_transport.SetAudioEnd(0.3);
    m_transport.TogglePlayback();
    // Ticks made before the position reaches 0.3 s use up the delay but end nothing. The first
    // tick after that ends play and stops the player.
    Ticks(CPlaybackTransport::kEndCheckTicks - 1);
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() >= 0.3; }));
    EXPECT_EQ(Status(), CSoundFilePlayer::kPlaying);
    Ticks(1);
    EXPECT_EQ(m_reports.m_nAudioEnded, 1);
    EXPECT_EQ(Status(), CSoundFilePlayer::kStopped);
}

TEST_F(TransportTest, FastForwardStepsOnceATickAndTheLoopCatchesUpOnPlay) {
    Load(0.2, 3.5, 6, 6);
    // With fast forward held, each tick moves the position by kFastForwardStep even while stopped.
    // Three held ticks give three steps, and the two ticks after release add none.
    m_transport.SetFastForwardHeld(true);
    Ticks(3);
    m_transport.SetFastForwardHeld(false);
    Ticks(2);
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 3 * CPlaybackTransport::kFastForwardStep);
    EXPECT_TRUE(m_reports.Packets().empty()) << "nothing runs while stopped";
    m_transport.TogglePlayback();
    // Once playing, the loop catches up on the packets up to the advanced clock, so red at 0.2 s
    // is already shown before green at 3.5 s.
    ASSERT_TRUE(WaitFor([&] { return m_transport.GetPacketIndex() >= 900; }));
    EXPECT_EQ(Centre(), 1);
    ASSERT_TRUE(WaitFor([&] { return Centre() == 2; }));
    ExpectInOrderAndDue();
}

TEST_F(TransportTest, SwitchingTheViewOrOpeningHoldsTheTickAndSwitchingHoldsTheLoop) {
    Load(0.1, 5, 6, 6);
    Ticks(1);
    EXPECT_EQ(m_reports.m_nFramesAsked, 1) << "the first tick shows the picture";
    for (bool bSwitching : {true, false}) {
        // One pass switches the view and the other opens a track. In both, held fast-forward ticks
        // leave the position at 0.
        m_transport.SetSwitchingView(bSwitching);
        m_transport.SetOpening(!bSwitching);
        m_transport.SetFastForwardHeld(true);
        Ticks(5);
        m_transport.SetFastForwardHeld(false);
        EXPECT_EQ(m_player.GetPositionInSeconds(), 0.0);
    }
    m_transport.SetOpening(false);
    m_transport.SetSwitchingView(true);
    m_transport.TogglePlayback();
    // While switching, ticks leave the end-check delay as it was, and the loop runs no packets
    // even though playing. Clearing the flag lets both go on.
    const int nDelay = m_transport.GetEndCheckDelay();
    Ticks(10);
    EXPECT_EQ(m_transport.GetEndCheckDelay(), nDelay);
    WaitFor([] { return false; }, 300ms);
    EXPECT_TRUE(m_reports.Packets().empty()) << "the loop stands still while switching";
    m_transport.SetSwitchingView(false);
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    ExpectInOrderAndDue();
}

TEST_F(TransportTest, AFrameIsComposedOnlyWhenThePictureChangedUntilItIsShown) {
    Load(0.1, 0.2, 6, 6);
    // Before play, three ticks ask for only one frame, because only the first tick has a change to
    // show.
    Ticks(3);
    EXPECT_EQ(m_reports.m_nFramesAsked, 1);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Centre() == 2; }));
    m_reports.m_bFrameShown = false;  // the view could not show it yet
    Ticks(3);
    // While frames go unshown, each tick asks again, so three ticks take the count from 1 to 4.
    EXPECT_EQ(m_reports.m_nFramesAsked, 4);
    m_reports.m_bFrameShown = true;
    EXPECT_FALSE(m_transport.TogglePlayback());  // paused: the picture stands still
    // The first tick shows the frame still pending, and the paused picture then has nothing new,
    // so the count reaches only 5.
    Ticks(3);
    EXPECT_EQ(m_reports.m_nFramesAsked, 5);
    m_transport.Stop();  // a blank picture is a change too
    Ticks(3);
    EXPECT_EQ(m_reports.m_nFramesAsked, 6);
}

TEST_F(TransportTest, ASeekBackMovesTheClockAndThePacketsAndPlayingGoesOnFromThere) {
    Load(0.5, 1.0, 8, 8);
    m_transport.TogglePlayback();
    ASSERT_TRUE(WaitFor([&] { return Centre() == 2; }));
    const size_t nBefore = m_reports.Packets().size();
    // Seeking back to 0.2 s while playing: the clock reads about 0.2 s right away, the packet
    // index lies between the packets due at 0.2 s and those due at the current position, and the
    // picture returns to its state before red.
    ASSERT_TRUE(m_transport.SeekTo(0.2));
    const double dAfter = m_player.GetPositionInSeconds();
    EXPECT_GE(dAfter, 0.2);
    EXPECT_LT(dAfter, 0.3) << "the clock reads the target right after";
    const int32_t nIndex = m_transport.GetPacketIndex();
    EXPECT_GE(nIndex, CdgPacketsDueAt(0.2));
    EXPECT_LE(nIndex, CdgPacketsDueAt(m_player.GetPositionInSeconds()));
    EXPECT_EQ(Centre(), 0) << "the picture before red";
    EXPECT_EQ(Status(), CSoundFilePlayer::kPlaying);
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    EXPECT_GE(m_player.GetPositionInSeconds(), 0.5);
    // The loop goes on in order from the packet the seek made next, each one due.
    const auto packets = m_reports.Packets();
    ASSERT_GT(packets.size(), nBefore);
    // The loop's first packet after the seek is at or past the seek point, and from there it goes
    // on one packet at a time.
    EXPECT_GE(packets[nBefore].nIndex, CdgPacketsDueAt(0.2));
    for (size_t i = nBefore + 1; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i].nIndex, packets[i - 1].nIndex + 1);
        ASSERT_LT(CdgPacketTime(packets[i].nIndex), packets[i].dPosition);
    }
}

TEST_F(TransportTest, SeeksWhilePausedOrStoppedMoveThePictureAndKeepTheStatus) {
    m_dSyncOffset = 0.25;
    Load(0.5, 2.0, 8, 8);
    // With an offset of 0.25, seeking to 2.5 s leaves the packets due by 2.25 s, past green at 2.0
    // s, so the centre shows green even though stopped.
    ASSERT_TRUE(m_transport.SeekTo(2.5));
    EXPECT_EQ(Status(), CSoundFilePlayer::kStopped);
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 2.5);
    EXPECT_EQ(m_transport.GetPacketIndex(), CdgPacketsDueAt(2.25)) << "the offset holds back";
    EXPECT_EQ(Centre(), 2);
    m_transport.TogglePlayback();
    EXPECT_FALSE(m_transport.TogglePlayback());
    // Seeking to 0.6 s while paused gives the packets due by 0.35 s, which is before red, and the
    // status stays paused.
    ASSERT_TRUE(m_transport.SeekTo(0.6));
    EXPECT_EQ(Status(), CSoundFilePlayer::kPaused);
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 0.6);
    EXPECT_EQ(m_transport.GetPacketIndex(), CdgPacketsDueAt(0.35));
    EXPECT_EQ(Centre(), 0);
    ASSERT_TRUE(WaitFor([&] { return !m_reports.Seconds().empty(); }));
    EXPECT_EQ(m_reports.Seconds().back(), 0) << "the time follows the seek";
    EXPECT_TRUE(m_transport.TogglePlayback());
    ASSERT_TRUE(WaitFor([&] { return Centre() == 1; }));
    // After resuming from 0.6 s, red at 0.5 s shows only once the audio reaches 0.5 + 0.25 = 0.75
    // s.
    EXPECT_GE(m_player.GetPositionInSeconds(), 0.75);
}

// A pass of the loop that read the clock before a seek back must not run the packets on to
// the old position: the loop is held inside such a pass while the seek is made.
TEST_F(TransportTest, ASeekBackIsNeverOvertakenByAPassThatReadTheOldClock) {
    std::atomic<int> nStage{0};  // 1: armed; 2: a pass is held; 3: let go
    // The hook runs on the playback thread after each packet. The first packet after arming
    // changes the stage from 1 to 2 and spins until the test sets 3, which holds that pass part
    // way through.
    m_reports.m_onPacket = [&] {
        int nArmed = 1;
        if (nStage.compare_exchange_strong(nArmed, 2)) {
            while (nStage != 3) {
                std::this_thread::sleep_for(1ms);
            }
        }
    };
    Load(0.1, 20, 30, 30);
    m_transport.TogglePlayback();
    // The first seek puts the clock at 6 s. The seek back to 0.5 s is then made while a pass that
    // may have read the 6 s clock is held, and only afterwards is the pass let go.
    ASSERT_TRUE(m_transport.SeekTo(6.0));
    nStage = 1;
    ASSERT_TRUE(WaitFor([&] { return nStage == 2; }));
    ASSERT_TRUE(m_transport.SeekTo(0.5));
    nStage = 3;
    std::this_thread::sleep_for(100ms);
    // After 100 ms the index must not be past what the clock allows, as it would be if the held
    // pass ran on toward 6 s.
    const int32_t nIndex = m_transport.GetPacketIndex();
    const double dNow = m_player.GetPositionInSeconds();
    EXPECT_LT(dNow, 1.0);
    EXPECT_LE(nIndex, CdgPacketsDueAt(dNow)) << "no packet beyond the clock";
    EXPECT_GE(nIndex, CdgPacketsDueAt(0.5));
}

TEST_F(TransportTest, TheDurationIsThePacketsOrTheAudioWhicheverEndsFirst) {
    // With nothing loaded the duration is 0 and a seek fails.
    EXPECT_EQ(m_transport.GetDuration(), 0.0) << "no track";
    EXPECT_FALSE(m_transport.SeekTo(1.0));
    Load(0.1, 0.2, 3.0, 4.0);
    // The packets end at 3 s, before the 4 s of audio, and the duration matches to within one
    // packet's time.
    EXPECT_NEAR(m_transport.GetDuration(), 3.0, 1.0 / kCdgPacketsPerSecond);
    // The player lets go of the wave file before it is closed and opened again by the next Load.
    m_player.SetSoundFile(nullptr);
    m_wave.Close();
    Load(0.1, 0.2, 6.0, 4.0);
    EXPECT_NEAR(m_transport.GetDuration(), 4.0, 0.01);
    m_transport.SetAudioEnd(2.5);  // silence, ended by the tick
    EXPECT_EQ(m_transport.GetDuration(), 2.5);
}

// The fast forward of a tick reads the position and sets it a step further; a Stop between
// the two must not land the step on the rewound track.
TEST_F(TransportTest, AStopNeverComesBetweenAFastForwardsReadAndItsStep) {
    Load(0.1, 5, 60, 60);
    m_transport.SetFastForwardHeld(true);
    // The timer ticks every millisecond on its own thread, racing the Stop below. Each round waits
    // until fast forward passes 3 s, then stops under the hold and demands a position of exactly
    // 0.
    ASSERT_TRUE(m_timer.Start(1ms, [this] { m_transport.Tick(); }));
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() >= 3.0; }));
        const auto hold = m_transport.Hold();
        m_transport.Stop();
        ASSERT_EQ(m_player.GetPositionInSeconds(), 0.0) << "round " << i;
    }
}

// Commands from two threads and the tick's end check while the loop plays: every packet
// still runs in order from the last rewind, and every one was due.
TEST_F(TransportTest, CommandsFromSeveralThreadsKeepThePacketsInOrder) {
    // The audio lasts 0.4 s under 2 s of packets, so the audio keeps ending and the end check's
    // rewinds mix with random Stop and toggle calls. The seed makes the other thread's choices
    // repeatable.
    Load(0.05, 0.3, 2.0, 0.4);
    ASSERT_TRUE(m_timer.Start(2ms, [this] { m_transport.Tick(); }));
    std::atomic<bool> bDone{false};
    std::thread other([&] {
        std::mt19937 random(18);
        while (!bDone) {
            if (random() % 3 == 0) {
                m_transport.Stop();
            } else {
                m_transport.TogglePlayback();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        }
    });
    const auto until = Clock::now() + 2s;
    while (Clock::now() < until) {
        m_transport.TogglePlayback();
        WaitFor([] { return false; }, 150ms);
    }
    bDone = true;
    other.join();
    m_timer.Kill();
    const auto packets = m_reports.Packets();
    EXPECT_FALSE(packets.empty());
    // A packet out of sequence is accepted only if it is packet 0, the first after a rewind, and
    // every packet must also have been due at its position.
    int32_t nNext = 0;
    for (const auto& packet : packets) {
        if (packet.nIndex != nNext) {
            ASSERT_EQ(packet.nIndex, 0) << "only a rewind breaks the order";
        }
        ASSERT_LT(CdgPacketTime(packet.nIndex), packet.dPosition);
        nNext = packet.nIndex + 1;
    }
}

}  // namespace

TEST_F(TransportTest, ALostOutputIsReportedOnceAndSoIsItsReturn) {
    // The desktop's sound server is down when the track opens and comes up while it plays.
    CNullSoundServer& server = TestSoundServer();
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    // PULSE_SERVER points PulseAudio clients at the test server, and the sink override replaces
    // the fake sink chosen in SetUp.
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    setenv("TINDLIB_AUDIO_SINK", "pulsesink", 1);
    server.Kill();
    Load(0.3, 1.2, 30.0, 30.0);
    EXPECT_TRUE(m_transport.TogglePlayback());
    Ticks(3);
    // Three ticks report the lost output once, as false, not once per tick.
    EXPECT_EQ(m_reports.Outputs(), std::vector<bool>{false});
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.5; }))
        << "the track plays against the clock meanwhile";
    ASSERT_TRUE(server.Start()) << server.Error();
    // Each poll ticks the transport so the server's return can be noticed. The reports must then
    // be exactly false followed by true, and play must not have been interrupted.
    EXPECT_TRUE(WaitFor(
        [&] {
            m_transport.Tick();
            return m_reports.Outputs().size() >= 2;
        },
        10s));
    EXPECT_EQ(m_reports.Outputs(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Status(), CSoundFilePlayer::kPlaying);
}
