// CSoundFilePlayer on a real GStreamer pipeline: a clocked fake sink, and the default
// output and PulseAudio's sink through a real sound server with a null output, PulseAudio
// and PipeWire.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/NullSoundServer.h"
#include "tindlib/SoundFile.h"
#include "tindlib/SoundFilePlayer.h"

using namespace tindlib;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A 44.1 kHz stereo source of known length that logs where each read started.
class RampSource : public CSoundFile {
public:
    explicit RampSource(int64_t frames) : m_nLength(frames) {
        SetFormat(MakePcmFormat(2, 44100, 16));
        m_bOpen = true;
    }
    ~RampSource() override { m_bDeleted = true; }
    bool CanRead() const override { return true; }
    int64_t Read(void* pBuffer, int64_t nFrames) override {
        EXPECT_FALSE(m_bDeleted) << "read after the player let go";
        std::lock_guard<std::mutex> guard(m_logMutex);
        m_reads.push_back(m_nPos);
        const int64_t n = std::clamp<int64_t>(m_nLength - m_nPos, 0, nFrames);
        auto* pcm = static_cast<int16_t*>(pBuffer);
        for (int64_t i = 0; i < n; ++i) {
            pcm[2 * i] = static_cast<int16_t>((m_nPos + i) & 0x7FFF);
            pcm[2 * i + 1] = 0;
        }
        m_nPos += n;
        return n;
    }
    bool CanSeek() const override { return true; }
    int64_t Seek(int64_t nFrame, int nOrigin) override {
        int64_t base = nOrigin == SOUND_SEEK_CUR   ? m_nPos.load()
                       : nOrigin == SOUND_SEEK_END ? m_nLength
                                                   : 0;
        m_nPos = std::clamp<int64_t>(base + nFrame, 0, m_nLength);
        return m_nPos;
    }
    int64_t GetPosition() override { return m_nPos; }
    int64_t GetLength() override { return m_nLength; }

    std::vector<int64_t> Reads() {
        std::lock_guard<std::mutex> guard(m_logMutex);
        return m_reads;
    }
    void ClearReads() {
        std::lock_guard<std::mutex> guard(m_logMutex);
        m_reads.clear();
    }

private:
    const int64_t m_nLength;
    std::atomic<int64_t> m_nPos{0};
    std::atomic<bool> m_bDeleted{false};
    std::mutex m_logMutex;
    std::vector<int64_t> m_reads;
};

// What a test plays through: the sink named by TINDLIB_AUDIO_SINK, and the sound server
// behind it (none for the fake sink).
struct Output {
    const char* pszSink;
    std::optional<SoundServerKind> server;
};

void PrintTo(const Output& output, std::ostream* pOut) {
    *pOut << output.pszSink;
    if (output.server) {
        *pOut << " on " << SoundServerName(*output.server);
    }
}

class SoundFilePlayerTest : public ::testing::TestWithParam<Output> {
protected:
    void SetUp() override {
        if (GetParam().server) {
            CNullSoundServer& server = TestSoundServer(*GetParam().server);
            ASSERT_TRUE(server.IsRunning()) << server.Error();
            setenv("PULSE_SERVER", server.Address().c_str(), 1);
        }
        setenv("TINDLIB_AUDIO_SINK", GetParam().pszSink, 1);
        m_player.SetPlaybackManager(&m_manager);
    }
    // Whatever a test left playing lets go of its sources before they go.
    void TearDown() override { m_player.SetSoundFile(nullptr); }
    // A source that lives as long as the test's player.
    RampSource& Source(int64_t nFrames) {
        m_sources.push_back(std::make_unique<RampSource>(nFrames));
        return *m_sources.back();
    }
    // Polls until the predicate holds or the limit passes.
    template <typename Pred>
    // Generous: a sound server may hold the first audio back for a few seconds.
    static bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10000ms) {
        const auto until = Clock::now() + limit;
        while (!pred()) {
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::vector<std::unique_ptr<RampSource>> m_sources;
    CPlaybackManager m_manager;
    CSoundFilePlayer m_player;
};

}  // namespace

TEST_P(SoundFilePlayerTest, WithoutSourceItIsSilentAndStopped) {
    EXPECT_TRUE(m_player.SetSoundFile(nullptr));
    EXPECT_FALSE(m_player.PlayFile(-1, -1, false));
    EXPECT_EQ(m_player.GetStatus(), 0);
    EXPECT_FALSE(m_player.Pause());
    EXPECT_TRUE(m_player.Stop());
    EXPECT_EQ(m_player.GetPositionInSeconds(), 0.0);
    EXPECT_FALSE(m_player.SetPositionInSeconds(3.0));

    RampSource& closed = Source(1000);
    closed.Close();
    EXPECT_FALSE(m_player.SetSoundFile(&closed)) << "an unopened source is refused";
    EXPECT_EQ(m_player.GetSoundFile(), nullptr);

    CSoundFilePlayer lonely;  // no device at all
    RampSource source(1000);
    EXPECT_TRUE(lonely.SetSoundFile(&source));
    EXPECT_FALSE(lonely.PlayFile(-1, -1, false));
    EXPECT_EQ(lonely.GetStatus(), 0);
}

TEST_P(SoundFilePlayerTest, StatusTransitionsAndStopRewinds) {
    RampSource& source = Source(44100 * 10);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    EXPECT_EQ(m_player.GetStatus(), 0);
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    EXPECT_EQ(m_player.GetStatus(), 1);
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.2; }));
    EXPECT_TRUE(m_player.Pause());
    EXPECT_EQ(m_player.GetStatus(), 2);
    EXPECT_TRUE(m_player.Pause());
    EXPECT_EQ(m_player.GetStatus(), 1) << "Pause resumes a paused player";
    EXPECT_TRUE(m_player.Stop());
    EXPECT_EQ(m_player.GetStatus(), 0);
    EXPECT_EQ(source.GetPosition(), 0);
    EXPECT_EQ(m_player.GetPositionInSeconds(), 0.0);

    source.ClearReads();
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return !source.Reads().empty(); }));
    EXPECT_EQ(source.Reads().front(), 0) << "the next Play starts at the beginning";
    EXPECT_TRUE(m_player.Pause());
    EXPECT_TRUE(m_player.PlayFile(-1, -1, false));
    EXPECT_EQ(m_player.GetStatus(), 1) << "PlayFile resumes a paused player";
}

TEST_P(SoundFilePlayerTest, ClockFollowsHeardAudioAndFreezesWhilePaused) {
    // Long enough that a server catching up after a stall cannot use it all up.
    RampSource& source = Source(44100 * 60);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    // A sound server may hold the first audio back a while: measure once it flows.
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.3; }));
    const double startPos = m_player.GetPositionInSeconds();
    const auto startWall = Clock::now();
    double last = startPos;
    while (Clock::now() - startWall < 500ms) {
        const double now = m_player.GetPositionInSeconds();
        ASSERT_GE(now, last) << "the clock never goes back while playing";
        last = now;
        std::this_thread::sleep_for(1ms);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - startWall).count();
    EXPECT_NEAR(last - startPos, wall, 0.1) << "the clock runs at the speed of time";
    // What the source has delivered is ahead of what is heard, but not by much.
    EXPECT_LE(last, static_cast<double>(source.GetPosition()) / 44100 + 1e-9);

    ASSERT_TRUE(m_player.Pause());
    const double paused = m_player.GetPositionInSeconds();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_player.GetPositionInSeconds(), paused);
    ASSERT_TRUE(m_player.Pause());
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > paused + 0.05; }));
    EXPECT_LT(m_player.GetPositionInSeconds(), paused + 0.5) << "resumes where it paused";
}

TEST_P(SoundFilePlayerTest, SetPositionIsExactAndFeedsFromThere) {
    RampSource& source = Source(44100 * 20);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    EXPECT_TRUE(m_player.SetPositionInSeconds(1.5)) << "stopped: the source moves";
    EXPECT_EQ(source.GetPosition(), 66150);
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 1.5);

    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 1.6; }));
    for (double target : {7.25, 2.0, 12.5}) {
        source.ClearReads();
        ASSERT_TRUE(m_player.SetPositionInSeconds(target));
        // The target itself, or a few milliseconds past it once its audio is heard; never
        // a stale time from before the seek.
        const double right = m_player.GetPositionInSeconds();
        EXPECT_GE(right, target);
        EXPECT_LT(right, target + 0.02);
        ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > target + 0.05; }));
        EXPECT_LT(m_player.GetPositionInSeconds(), target + 1.0);
        const auto reads = source.Reads();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.front(), static_cast<int64_t>(target * 44100)) << "fed from the target";
    }
    ASSERT_TRUE(m_player.Pause());
    ASSERT_TRUE(m_player.SetPositionInSeconds(3.0));
    EXPECT_EQ(m_player.GetStatus(), 2) << "a seek keeps the status";
    std::this_thread::sleep_for(50ms);
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 3.0);
    EXPECT_TRUE(m_player.SetPositionInSeconds(-4.0));
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 0.0);
}

TEST_P(SoundFilePlayerTest, PlayingToTheEndStopsByItself) {
    RampSource& source = Source(44100 / 4);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetStatus() == 0; }));
    EXPECT_DOUBLE_EQ(m_player.GetPositionInSeconds(), 0.25) << "stopped at the end";
    EXPECT_TRUE(m_player.Stop());
    EXPECT_EQ(m_player.GetPositionInSeconds(), 0.0);
}

TEST_P(SoundFilePlayerTest, RangeAndLoop) {
    RampSource& source = Source(44100 * 10);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    ASSERT_TRUE(m_player.PlayFile(44100, 44100 + 4410, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetStatus() == 0; }));
    EXPECT_EQ(source.GetPosition(), 44100 + 4410) << "stops at the range's end";

    ASSERT_TRUE(m_player.PlayFile(22050, 22050 + 4410, true));
    double lowest = 100, highest = 0;
    const auto until = Clock::now() + 400ms;
    while (Clock::now() < until) {
        const double pos = m_player.GetPositionInSeconds();
        lowest = std::min(lowest, pos);
        highest = std::max(highest, pos);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_player.GetStatus(), 1) << "a loop keeps playing";
    EXPECT_GE(lowest, 0.5);
    EXPECT_LE(highest, 0.6 + 1e-6) << "the clock goes round with the loop";
}

TEST_P(SoundFilePlayerTest, NullSourceLetsGoOfTheOldOne) {
    auto* source = new RampSource(44100 * 10);
    ASSERT_TRUE(m_player.SetSoundFile(source));
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.1; }));
    EXPECT_TRUE(m_player.SetSoundFile(nullptr));
    EXPECT_EQ(m_player.GetStatus(), 0);
    delete source;
    // Nothing below may reach the deleted source (its Read would fail the test).
    EXPECT_FALSE(m_player.PlayFile(-1, -1, false));
    EXPECT_FALSE(m_player.SetPositionInSeconds(1.0));
    EXPECT_EQ(m_player.GetPositionInSeconds(), 0.0);
    std::this_thread::sleep_for(50ms);

    RampSource& next = Source(44100);
    ASSERT_TRUE(m_player.SetSoundFile(&next));
    EXPECT_TRUE(m_player.PlayFile(-1, -1, false));
    EXPECT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.05; }));
}

TEST_P(SoundFilePlayerTest, ClockRunsOnAfterEveryResume) {
    // Short pauses and the clock read every 2 ms, as the playback loop reads it: a server's
    // stream that is corked and uncorked could leave the time standing for good.
    RampSource& source = Source(44100 * 60);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.3; }));
    int nStuck = 0;
    for (const auto pause : {150ms, 700ms, 300ms, 150ms, 450ms, 200ms}) {
        ASSERT_TRUE(m_player.Pause());
        const double paused = m_player.GetPositionInSeconds();
        std::this_thread::sleep_for(pause);
        EXPECT_EQ(m_player.GetPositionInSeconds(), paused) << "still while paused";
        ASSERT_TRUE(m_player.Pause());
        double last = m_player.GetPositionInSeconds();
        EXPECT_GE(last, paused) << "resumes where it paused";
        // A new stream may take a few hundred milliseconds to start on a null output; once
        // its time runs it must not stand still again (a time that ran ahead of the sound
        // and waited for it).
        const auto until = Clock::now() + 1500ms;
        auto changed = Clock::now();
        auto longestStill = Clock::duration::zero();
        while (Clock::now() < until) {
            const double now = m_player.GetPositionInSeconds();
            ASSERT_GE(now, last) << "the clock never goes back while playing";
            if (now != last) {
                if (last > paused) {
                    longestStill = std::max(longestStill, Clock::now() - changed);
                }
                changed = Clock::now();
            }
            last = now;
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_LT(longestStill, 100ms) << "the clock stood still after a " << pause.count()
                                       << " ms pause, once it had started";
        nStuck += last - paused < 0.5 ? 1 : 0;
        EXPECT_LT(last, paused + 1.6) << "no time runs while paused";
    }
    EXPECT_EQ(nStuck, 0) << "resumes after which the clock stood still";
}

TEST_P(SoundFilePlayerTest, EveryTrackLetsGoOfItsOutput) {
    // The output of a track is let go with it: descriptors and threads stay flat however
    // many tracks are opened.
    const auto count = [](const char* pszFolder) {
        const auto it = std::filesystem::directory_iterator(pszFolder);
        return std::distance(std::filesystem::begin(it), std::filesystem::end(it));
    };
    std::vector<long> fds;
    for (int nTrack = 0; nTrack < 12; ++nTrack) {
        RampSource& source = Source(44100 * 5);
        ASSERT_TRUE(m_player.SetSoundFile(&source));
        ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
        ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.05; }));
        ASSERT_TRUE(m_player.Pause());
        ASSERT_TRUE(m_player.Pause());
        ASSERT_TRUE(m_player.SetPositionInSeconds(2.0));
        ASSERT_TRUE(m_player.SetSoundFile(nullptr));
        fds.push_back(count("/proc/self/fd"));
    }
    // The first track may set up what the process keeps (a server connection, a pool), and
    // a descriptor may be open for a moment on another thread: the least of the last tracks
    // against the most of the early ones.
    EXPECT_LE(*std::min_element(fds.end() - 4, fds.end()),
              *std::max_element(fds.begin() + 1, fds.begin() + 4))
        << "descriptors grow with every track";
}

// A sound server that goes away while a track plays: the track plays on against the clock
// on the discarding output, says so, and returns to the server once it is back.
TEST_P(SoundFilePlayerTest, AServerThatRestartsIsFollowed) {
    if (!GetParam().server) {
        GTEST_SKIP() << "no sound server behind this sink";
    }
    CNullSoundServer& server = TestSoundServer(*GetParam().server);
    RampSource& source = Source(44100 * 60);
    ASSERT_TRUE(m_player.SetSoundFile(&source));
    ASSERT_TRUE(m_manager.HasOutput());
    ASSERT_TRUE(m_player.PlayFile(-1, -1, false));
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.3; }));

    // The player notices in the calls the playback loop makes all the time.
    const auto hasOutput = [&] {
        m_player.GetStatus();
        return m_manager.HasOutput();
    };
    server.Kill(SIGKILL);
    const bool bNoticed = WaitFor([&] { return !hasOutput(); }, 5000ms);
    const double lost = m_player.GetPositionInSeconds();
    const bool bRanOn = WaitFor([&] { return m_player.GetPositionInSeconds() > lost + 0.5; });
    const int nStatus = m_player.GetStatus();
    ASSERT_TRUE(server.Start()) << server.Error();  // whatever happened, for the next tests
    EXPECT_TRUE(bNoticed) << "the loss is noticed";
    EXPECT_TRUE(bRanOn) << "the clock runs on without a server";
    EXPECT_EQ(nStatus, 1) << "the track plays on";

    source.ClearReads();
    ASSERT_TRUE(WaitFor(hasOutput, 10000ms)) << "back on the server";
    const double back = m_player.GetPositionInSeconds();
    EXPECT_EQ(m_player.GetStatus(), 1);
    EXPECT_GE(back, lost) << "the clock never goes back";
    ASSERT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > back + 0.5; }))
        << "the clock runs on the server again";
    // The server's stream starts from the heard time, not from the start or from what the
    // discarding output had been handed.
    const auto reads = source.Reads();
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                            [back](int64_t nFrame) {
                                return std::abs(static_cast<double>(nFrame) / 44100 - back) < 0.05;
                            }))
        << "no read from the heard time " << back;
    EXPECT_TRUE(m_player.Stop());
    EXPECT_TRUE(m_player.PlayFile(-1, -1, false)) << "the transport still works";
    EXPECT_TRUE(WaitFor([&] { return m_player.GetPositionInSeconds() > 0.1; }));
}

// A clocked test sink, and the desktop's default output and the sound server's own sink
// on each server.
INSTANTIATE_TEST_SUITE_P(Sinks, SoundFilePlayerTest,
                         ::testing::Values(Output{"fakesink sync=true", {}},
                                           Output{"autoaudiosink", SoundServerKind::PulseAudio},
                                           Output{"pulsesink", SoundServerKind::PulseAudio},
                                           Output{"autoaudiosink", SoundServerKind::PipeWire},
                                           Output{"pulsesink", SoundServerKind::PipeWire}),
                         [](const ::testing::TestParamInfo<Output>& info) {
                             const std::string strSink = info.param.pszSink;
                             return strSink.substr(0, strSink.find(' ')) +
                                    (info.param.server
                                         ? std::string("_") + SoundServerName(*info.param.server)
                                         : "");
                         });

namespace {

// No sound server: the output cannot be opened, and the audio plays on into a sink that
// discards it against the clock.
class NoOutputTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "autoaudiosink" && std::filesystem::exists("/dev/snd")) {
            GTEST_SKIP() << "this machine has a sound device for autoaudiosink to fall back on";
        }
        CNullSoundServer::UseNoServer();
        setenv("TINDLIB_AUDIO_SINK", GetParam(), 1);
    }
    void TearDown() override { unsetenv("PULSE_SERVER"); }
};

}  // namespace

TEST_P(NoOutputTest, TheClockRunsOnADiscardingSinkAndSaysSo) {
    RampSource source(44100 * 10);  // outlives the player below
    CPlaybackManager manager;
    CSoundFilePlayer player;
    player.SetPlaybackManager(&manager);
    ASSERT_TRUE(player.SetSoundFile(&source));
    EXPECT_FALSE(manager.HasOutput());
    ASSERT_TRUE(player.PlayFile(-1, -1, false));
    const auto start = Clock::now();
    while (player.GetPositionInSeconds() < 0.5 && Clock::now() - start < 3s) {
        std::this_thread::sleep_for(1ms);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(player.GetPositionInSeconds(), 0.5);
    EXPECT_GT(wall, 0.45) << "the discarded audio still takes its time";
    player.SetSoundFile(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sinks, NoOutputTest, ::testing::Values("autoaudiosink", "pulsesink"));
