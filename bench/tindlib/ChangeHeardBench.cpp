// How a key change is heard on a real sound server's null output: the time from the call
// until the new key is heard, the longest silence the change leaves, and the clock's
// largest step against the wall clock around it. Plays in real time: run by hand.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "bench/support/HeardAudio.h"
#include "tests/support/NullSoundServer.h"
#include "tindlib/PlaybackManager.h"
#include "tindlib/SoundFilePlayer.h"
#include "tindlib/WaveFile.h"

using namespace tindlib;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Matches CHeardAudio's recording rate, so indices into the recorded frames and the tone use one
// scale.
constexpr int kRate = 44100;
constexpr unsigned kOpenModeRead = 64;
constexpr int64_t kWindow = 1024;  // frames per frequency reading (~23 ms)

// Writes a 440 Hz sine at amplitude 8000 on both channels as 16-bit WAV. The silence threshold
// below is a tenth of that level.
bool WriteTone(const std::string& strPath, double dSeconds) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = kRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(strPath.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        return false;
    }
    const auto n = static_cast<size_t>(dSeconds * kRate);
    std::vector<int16_t> pcm(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
    return true;
}

// Zero crossings of the left channel in a window, as a frequency in Hz.
double FrequencyAt(const std::vector<int16_t>& frames, int64_t nFrom) {
    // Each cycle crosses zero twice, so Hz is crossings × rate / (2 × window). One crossing is
    // worth about 21.5 Hz: 440 Hz gives 20 crossings (430.7 Hz) or 21 (452.2 Hz). The caller's
    // loop bound keeps reads inside frames.
    int nCross = 0;
    for (int64_t i = nFrom + 1; i < nFrom + kWindow; ++i) {
        nCross += (frames[2 * (i - 1)] < 0) != (frames[2 * i] < 0) ? 1 : 0;
    }
    return nCross * kRate / (2.0 * kWindow);
}

// When a key change was requested and the pitch it should produce.
struct Change {
    Clock::time_point tCall;
    double dWantHz;
};

void RunOn(SoundServerKind kind) {
    CNullSoundServer server(kind);
    if (!server.IsRunning()) {
        std::printf("%s: no server: %s\n", SoundServerName(kind), server.Error().c_str());
        return;
    }
    char szDir[] = "/tmp/change-bench-XXXXXX";
    if (::mkdtemp(szDir) == nullptr) {
        return;
    }
    const std::string strWav = std::string(szDir) + "/tone.wav";
    WriteTone(strWav, 40.0);
    ::setenv("TINDLIB_AUDIO_SINK", "pulsesink", 1);
    CHeardAudio heard;
    if (!heard.Start()) {
        std::printf("%s: no recording: %s\n", SoundServerName(kind), heard.Error().c_str());
        return;
    }
    std::vector<Change> changes;
    double dMaxStepErr = 0.0;
    bool bBack = false;
    {
        CPlaybackManager manager;
        CWaveFile wav;
        CSoundFilePlayer player;
        wav.Open(strWav, kOpenModeRead);
        player.SetPlaybackManager(&manager);
        player.SetSoundFile(&wav);
        player.PlayFile(0, -1, false);
        // Polls the position every 2 ms. bBack latches once the position goes backwards.
        // dMaxStepErr keeps the largest gap between the position's advance and the wall time
        // elapsed over one poll.
        const auto watch = [&](std::chrono::milliseconds d) {
            const auto until = Clock::now() + d;
            double dLast = player.GetPositionInSeconds();
            auto tLast = Clock::now();
            while (Clock::now() < until) {
                std::this_thread::sleep_for(2ms);
                const double dNow = player.GetPositionInSeconds();
                const auto tNow = Clock::now();
                bBack = bBack || dNow < dLast;
                const double dWall = std::chrono::duration<double>(tNow - tLast).count();
                dMaxStepErr = std::max(dMaxStepErr, std::abs((dNow - dLast) - dWall));
                dLast = dNow;
                tLast = tNow;
            }
        };
        watch(6000ms);  // a new stream on an idle null output may start late
        // +3 semitones gives 440 × 2^(3/12) ≈ 523.3 Hz, and 0 gives 440 Hz. The keys alternate, so
        // each change is audible against the one before.
        for (const int nKey : {3, 0, 3, 0}) {
            changes.push_back({Clock::now(), 440.0 * std::pow(2.0, nKey / 12.0)});
            player.SetKeySemitones(nKey);
            watch(5000ms);
        }
        player.Stop();
        std::this_thread::sleep_for(300ms);
        player.SetSoundFile(nullptr);
    }
    // Stopping first ends the mainloop, so no read adds frames while they are copied and analysed.
    heard.Stop();
    const std::vector<int16_t> frames = heard.Frames();
    const auto nFrames = static_cast<int64_t>(frames.size() / 2);
    if (const char* pszDump = std::getenv("CHANGE_BENCH_DUMP")) {
        FILE* f = std::fopen((std::string(pszDump) + SoundServerName(kind) + ".raw").c_str(), "wb");
        std::fwrite(frames.data(), 2, frames.size(), f);
        std::fclose(f);
    }
    std::printf("%s: recorded %.1f s\n", SoundServerName(kind), nFrames / double(kRate));
    // Each change: the first window after the call that has the new key; and the longest
    // silence (1 ms steps below a tenth of the level) between the call and 1.5 s after it is heard.
    int64_t nSearch = 0;
    for (const Change& c : changes) {
        int64_t nAt = -1;
        // Steps 128 frames (about 2.9 ms) at a time. Windows heard before the call are skipped,
        // and so are frames with no timing reads, whose default time is earlier than any call.
        for (int64_t n = nSearch; n + kWindow < nFrames; n += kWindow / 8) {
            if (heard.HeardAt(static_cast<double>(n)) < c.tCall) {
                continue;
            }
            // Accepts a window within 12 Hz of the target, which is less than one crossing's worth
            // of frequency.
            if (std::abs(FrequencyAt(frames, n) - c.dWantHz) < 12.0) {
                nAt = n;
                break;
            }
        }
        if (nAt < 0) {
            std::printf("  key to %.0f Hz: never heard\n", c.dWantHz);
            continue;
        }
        const double dHeardMs = std::chrono::duration<double, std::milli>(
                                    heard.HeardAt(static_cast<double>(nAt)) - c.tCall)
                                    .count();
        // Moves the start in 44-frame (about 1 ms) steps until the frames were heard no earlier
        // than half a second before the call.
        int64_t nFrom = nSearch;
        while (nFrom < nAt && heard.HeardAt(static_cast<double>(nFrom)) < c.tCall - 500ms) {
            nFrom += 44;
        }
        int64_t nRun = 0;
        int64_t nLongest = 0;
        // Scans 1 ms steps up to one second after the change was found. A step is quiet when its
        // left-channel peak is under 800. Ten quiet steps in a row make a run of 440 frames, about
        // 10 ms, and any loud step resets the run.
        for (int64_t n = nFrom; n + 44 < std::min(nFrames, nAt + kRate); n += 44) {
            int nPeak = 0;
            for (int64_t i = n; i < n + 44; ++i) {
                nPeak = std::max(nPeak, std::abs(static_cast<int>(frames[2 * i])));
            }
            nRun = nPeak < 800 ? nRun + 44 : 0;
            nLongest = std::max(nLongest, nRun);
        }
        std::printf("  key to %.0f Hz: heard after %.0f ms (spread %.0f ms), longest gap %.0f ms\n",
                    c.dWantHz, dHeardMs, heard.SpreadMs(static_cast<double>(nAt)),
                    nLongest * 1000.0 / kRate);
        nSearch = nAt;
    }
    std::printf("  clock: largest step error %.1f ms, went back: %s\n", dMaxStepErr * 1000,
                bBack ? "yes" : "no");
    std::remove(strWav.c_str());
    ::rmdir(szDir);
}

}  // namespace

// Loads the vocal remover plugin once, then repeats the whole measurement on each kind of null
// sound server.
int main() {
    CPlaybackManager::LoadVocalRemoverPlugin(std::string(SKELLAN_PLUGIN_DIR) + "/libgstskellan.so");
    for (const SoundServerKind kind : kSoundServerKinds) {
        RunOn(kind);
    }
    return 0;
}
