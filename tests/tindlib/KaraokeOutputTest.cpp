// The karaoke effects on real decoded audio through the real output pipeline: what comes
// out of it with vocal removal and key change, and the clock while they are switched.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "tests/tindlib/TestFiles.h"
#include "tests/tindlib/ToneTools.h"
#include "tindlib/PlaybackManager.h"
#include "tindlib/SoundFilePlayer.h"
#include "tindlib/WaveFile.h"

using namespace tindlib;
using namespace tonetools;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;
constexpr unsigned kOpenModeRead = 64;

class KaraokeOutput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The build's vocal remover, loaded the way the player loads it.
        ASSERT_TRUE(CPlaybackManager::LoadVocalRemoverPlugin(std::string(SKELLAN_PLUGIN_DIR) +
                                                             "/libgstskellan.so"));
    }

    // Opens the source (stereo 16-bit) on a player whose output is the given sink.
    void Load(const std::vector<int16_t>& pcm, const std::string& strSink) {
        testfiles::WriteSound(m_dir / "in.wav", pcm, 2, kRate);
        ::setenv("TINDLIB_AUDIO_SINK", strSink.c_str(), 1);
        ASSERT_TRUE(m_wav.Open((m_dir / "in.wav").string(), kOpenModeRead));
        m_player.SetPlaybackManager(&m_manager);
        ASSERT_TRUE(m_player.SetSoundFile(&m_wav));
    }

    // Plays the whole source (stereo 16-bit) through the pipeline into a WAV file and
    // returns what was written; the effects are set before the playback starts.
    std::vector<int16_t> PlayThrough(const std::vector<int16_t>& pcm, bool bVocals, int nKey,
                                     bool* pbVocalsAvailable = nullptr,
                                     const std::function<void()>& configure = {}) {
        const auto out = m_dir / "out.wav";
        Load(pcm, "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=" +
                      out.string());
        if (configure) {
            configure();
        }
        const bool bVocalsOk = m_player.SetVocalRemoval(bVocals);
        if (pbVocalsAvailable != nullptr) {
            *pbVocalsAvailable = bVocalsOk;
        }
        EXPECT_TRUE(m_player.SetKeySemitones(nKey));
        EXPECT_TRUE(m_player.PlayFile(0, -1, false));
        const auto tEnd = std::chrono::steady_clock::now() + 30s;
        while (m_player.GetStatus() != CSoundFilePlayer::kStopped &&
               std::chrono::steady_clock::now() < tEnd) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(m_player.GetStatus(), CSoundFilePlayer::kStopped) << "never ended";
        m_player.SetSoundFile(nullptr);

        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        if (f == nullptr) {
            ADD_FAILURE() << "no output written: " << sf_strerror(nullptr);
            return {};
        }
        EXPECT_EQ(info.channels, 2);
        std::vector<int16_t> result(static_cast<size_t>(info.frames * info.channels));
        sf_read_short(f, result.data(), static_cast<sf_count_t>(result.size()));
        sf_close(f);
        return result;
    }

    testfiles::TempDir m_dir;
    CPlaybackManager m_manager;
    CWaveFile m_wav;
    CSoundFilePlayer m_player;  // goes first, before the source and the manager it uses
};

TEST_F(KaraokeOutput, VocalRemovalTakesOutTheCentreAndKeepsTheSides) {
    const auto source = CentreToneOverSides(1000.0, 0.3, 0.1, kRate, 2 * kRate);
    bool bAvailable = false;
    const auto removed = PlayThrough(source, true, 0, &bAvailable);
    ASSERT_TRUE(bAvailable) << "the vocal remover is not in the pipeline";
    ASSERT_EQ(removed.size(), source.size());

    const size_t nFrom = kRate / 2;
    const size_t nCount = 16384;
    for (const int nChannel : {0, 1}) {
        SCOPED_TRACE(nChannel);
        const double before = LevelAt(Channel(source, 2, nChannel), 1000.0, kRate, nFrom, nCount);
        const double after = LevelAt(Channel(removed, 2, nChannel), 1000.0, kRate, nFrom, nCount);
        EXPECT_GE(Db(before / after), 30.0);
    }
    const double sidesBefore = Rms(Mix(source, -1.0), nFrom, kRate);
    const double sidesAfter = Rms(Mix(removed, -1.0), nFrom, kRate);
    EXPECT_NEAR(Db(sidesAfter / sidesBefore), 0.0, 1.0);
}

TEST_F(KaraokeOutput, WithoutVocalRemovalTheAudioIsUntouched) {
    const auto source = CentreToneOverSides(1000.0, 0.3, 0.1, kRate, kRate);
    EXPECT_EQ(PlayThrough(source, false, 0), source);
}

TEST_F(KaraokeOutput, TheVolumeScalesTheAudio) {
    const auto source = CentreToneOverSides(1000.0, 0.5, 0.1, kRate, kRate / 2);
    for (const double dVolume : {0.5, 0.0}) {
        SCOPED_TRACE(dVolume);
        const auto out = PlayThrough(source, false, 0, nullptr,
                                     [&] { EXPECT_TRUE(m_player.SetVolume(dVolume)); });
        ASSERT_EQ(out.size(), source.size());
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], source[i] * dVolume, 1.0) << "sample " << i;
        }
    }
    m_player.SetVolume(1.0);
    EXPECT_EQ(PlayThrough(source, false, 0), source) << "at full volume, untouched";
}

TEST_F(KaraokeOutput, KeyUpThreeTurnsA440IntoC523) {
    const auto source = CentreToneOverSides(440.0, 0.4, 0.0, kRate, 2 * kRate);
    const auto shifted = PlayThrough(source, false, 3);
    ASSERT_NEAR(static_cast<double>(shifted.size()), static_cast<double>(source.size()), 2048.0);
    const double f = PeakFrequency(Channel(shifted, 2, 0), kRate, kRate / 2, 16384, 400.0, 600.0);
    EXPECT_NEAR(f, 523.25, 2.0);
}

TEST_F(KaraokeOutput, BothTogetherShiftTheSidesAndRemoveTheCentre) {
    const auto source = CentreToneOverSides(440.0, 0.3, 0.0, kRate, 2 * kRate);
    const auto out = PlayThrough(source, true, 3);
    ASSERT_GT(out.size(), static_cast<size_t>(kRate * 2));
    // The centred tone, shifted together in both channels, is still removed.
    const double before = LevelAt(Channel(source, 2, 0), 440.0, kRate, kRate / 2, 16384);
    const double after = LevelAt(Channel(out, 2, 0), 523.25, kRate, kRate / 2, 16384);
    EXPECT_GE(Db(before / after), 30.0);
}

// The remover's output and channel, asked for before or after the source is opened.
TEST_F(KaraokeOutput, VocalOptionsReachTheRemoverInThePipeline) {
    // Different material on each side, so every option gives a different output.
    const auto left = CentreToneOverSides(440.0, 0.3, 0.0, kRate, kRate);
    const auto right = CentreToneOverSides(660.0, 0.2, 0.0, kRate, kRate);
    std::vector<int16_t> source(left.size());
    for (size_t i = 0; i < source.size(); i += 2) {
        source[i] = left[i];
        source[i + 1] = right[i];
    }
    const auto both = [&](size_t nChannel) {
        std::vector<int16_t> out(source.size());
        for (size_t i = 0; i < out.size(); i += 2) {
            out[i] = out[i + 1] = source[i + nChannel];
        }
        return out;
    };
    m_manager.SetVocalOptions(false, 1);  // before: kept for the pipeline the source opens
    bool bAvailable = false;
    EXPECT_EQ(PlayThrough(source, true, 0, &bAvailable), both(0));
    ASSERT_TRUE(bAvailable) << "the vocal remover is not in the pipeline";
    EXPECT_EQ(PlayThrough(source, true, 0, nullptr, [&] { m_player.SetVocalOptions(false, 2); }),
              both(1));
    // Mono-safe at full removal: the same music on both sides, where stereo is anti-phase.
    const auto safe =
        PlayThrough(source, true, 0, nullptr, [&] { m_player.SetVocalOptions(true, 0); });
    const auto stereo =
        PlayThrough(source, true, 0, nullptr, [&] { m_player.SetVocalOptions(false, 0); });
    ASSERT_EQ(safe.size(), source.size());
    ASSERT_EQ(stereo.size(), source.size());
    for (size_t i = 0; i < safe.size(); i += 2) {
        ASSERT_EQ(safe[i], safe[i + 1]) << "frame " << i / 2;
        ASSERT_EQ(safe[i], stereo[i]) << "frame " << i / 2;
    }
    // Off, the options change nothing.
    EXPECT_EQ(PlayThrough(source, false, 0, nullptr, [&] { m_player.SetVocalOptions(true, 1); }),
              source);
}

// While the remover works it reads the track about once a second.
TEST_F(KaraokeOutput, TheRemoversReadingOfAMonoTrackSaysMono) {
    const auto mono = CentreToneOverSides(440.0, 0.3, 0.0, kRate, 4 * kRate);
    double dCorrelation = 0, dShare = 0, dRms = 0;
    EXPECT_FALSE(m_player.GetVocalReading(&dCorrelation, &dShare, &dRms));  // no device
    Load(mono, "fakesink sync=true");
    ASSERT_TRUE(m_player.SetVocalRemoval(true));
    EXPECT_FALSE(m_player.GetVocalReading(&dCorrelation, &dShare, &dRms));  // nothing read yet
    ASSERT_TRUE(m_player.PlayFile(0, -1, false));
    const auto tGiveUp = std::chrono::steady_clock::now() + 10s;
    bool bRead = false;
    while (!bRead && std::chrono::steady_clock::now() < tGiveUp) {
        std::this_thread::sleep_for(20ms);
        bRead = m_player.GetVocalReading(&dCorrelation, &dShare, &dRms);
    }
    ASSERT_TRUE(bRead) << "no reading within 10 s";
    EXPECT_NEAR(dCorrelation, 1.0, 1e-9);
    EXPECT_NEAR(dShare, 1.0, 1e-9);
    EXPECT_NEAR(dRms, 20 * std::log10(0.3 / std::sqrt(2.0)), 0.5);  // a sine of 0.3 full scale
    m_player.SetSoundFile(nullptr);
    EXPECT_FALSE(m_player.GetVocalReading(&dCorrelation, &dShare, &dRms));
}

// Through the pipeline at a tempo: the audio is as much longer or shorter, its pitch kept.
TEST_F(KaraokeOutput, TempoStretchesTheAudioAndKeepsThePitch) {
    const auto source = CentreToneOverSides(440.0, 0.4, 0.0, kRate, 2 * kRate);
    for (const double dTempo : {0.75, 1.25}) {
        SCOPED_TRACE(dTempo);
        const auto out =
            PlayThrough(source, false, 0, nullptr, [&] { EXPECT_TRUE(m_player.SetTempo(dTempo)); });
        EXPECT_NEAR(static_cast<double>(out.size()) / 2, 2.0 * kRate / dTempo, 2048.0);
        const double f = PeakFrequency(Channel(out, 2, 0), kRate, kRate / 4, 16384, 400.0, 480.0);
        EXPECT_NEAR(f, 440.0, 2.0);
    }
    m_player.SetTempo(1.0);
}

// The clock is the source time of the audio heard: at a tempo it runs that much faster or
// slower than the wall clock, and a change of tempo while playing neither stops nor steps it.
TEST_F(KaraokeOutput, TheClockRunsAtTheTempo) {
    Load(CentreToneOverSides(440.0, 0.3, 0.05, kRate, 8 * kRate), "fakesink sync=true");
    ASSERT_TRUE(m_player.SetTempo(0.75));
    ASSERT_TRUE(m_player.PlayFile(0, -1, false));
    const auto rate = [&](std::chrono::milliseconds span) {
        const double dFrom = m_player.GetPositionInSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        double dLast = dFrom;
        while (std::chrono::steady_clock::now() < t0 + span) {
            const double dNow = m_player.GetPositionInSeconds();
            EXPECT_GE(dNow, dLast - 1e-9) << "the clock went back";
            EXPECT_LT(dNow - dLast, 0.1) << "the clock jumped";
            dLast = dNow;
            std::this_thread::sleep_for(2ms);
        }
        const double dWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return (dLast - dFrom) / dWall;
    };
    const auto tStart = std::chrono::steady_clock::now() + 10s;
    while (m_player.GetPositionInSeconds() < 0.2 && std::chrono::steady_clock::now() < tStart) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NEAR(rate(1500ms), 0.75, 0.03);
    ASSERT_TRUE(m_player.SetTempo(1.25));
    rate(300ms);  // what was queued at the old tempo plays out
    EXPECT_NEAR(rate(1500ms), 1.25, 0.03);
    m_player.SetTempo(1.0);
    m_player.SetSoundFile(nullptr);
}

// Switching during playback changes the playing stream: the clock goes on with the wall
// clock, never back, and no switch stalls it for 200 ms or more.
TEST_F(KaraokeOutput, SwitchingWhilePlayingKeepsTheClockRunning) {
    Load(CentreToneOverSides(440.0, 0.3, 0.05, kRate, 5 * kRate), "fakesink sync=true");
    ASSERT_TRUE(m_manager.HasOutput()) << m_manager.GetLastError();
    ASSERT_TRUE(m_player.PlayFile(0, -1, false));
    const std::vector<std::function<bool()>> switches = {
        [&] { return m_player.SetKeySemitones(3); },
        [&] { return m_player.SetVocalRemoval(true); },
        [&] { return m_player.SetKeySemitones(-2); },
        [&] { return m_player.SetKeySemitones(0); },
        [&] { return m_player.SetVocalRemoval(false); },
    };
    const auto t0 = std::chrono::steady_clock::now();
    double dLast = 0.0;
    bool bRunning = false;
    double dLagBefore = 0.0;     // wall clock minus position before the last switch
    std::vector<double> stalls;  // the most each switch held the clock back
    const auto tGiveUp = t0 + 20s;
    while (m_player.GetStatus() == CSoundFilePlayer::kPlaying && dLast < 4.0 &&
           std::chrono::steady_clock::now() < tGiveUp) {
        const double dPos = m_player.GetPositionInSeconds();
        const double dLag =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - dPos;
        ASSERT_GE(dPos, dLast - 1e-9) << "the clock went back";
        dLast = dPos;
        if (!stalls.empty()) {
            stalls.back() = std::max(stalls.back(), dLag - dLagBefore);
        }
        bRunning = bRunning || dPos > 0.5;
        if (bRunning && stalls.size() < switches.size() && dPos > 0.6 + 0.6 * stalls.size()) {
            dLagBefore = dLag;
            stalls.push_back(0.0);
            EXPECT_TRUE(switches[stalls.size() - 1]()) << "switch " << stalls.size();
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(stalls.size(), switches.size());
    for (size_t i = 0; i < stalls.size(); ++i) {
        EXPECT_LT(stalls[i], 0.2) << "switch " << i + 1;
    }
    EXPECT_EQ(m_manager.GetKeySemitones(), 0);
    m_player.SetSoundFile(nullptr);
}

}  // namespace
