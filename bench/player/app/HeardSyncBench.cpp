// The heard audio against the picture, per kind of audio file: a track whose picture
// changes at known packets plays with tone bursts at the same moments beside it, through
// the default output of the sound server PULSE_SERVER names; the server's monitor of its
// default sink tells when each burst was heard, the player when each change was executed.
// Any server speaking the PulseAudio protocol will do (scripts/run-bench.sh starts
// PulseAudio with a null output; pipewire-pulse with a null sink as default works alike):
//   player_timing_bench --benchmark_filter=HeardAgainstDrawn
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "bench/support/ChangeTrack.h"
#include "bench/support/HeardAudio.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "tests/player/audio/BurstMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTrackSeconds = 9.0;
constexpr int kChanges = 12;
// What the issue asks of every change: drawn within this of its burst being heard.
constexpr double kTargetMs = 5.0;

const char* const kKinds[] = {"wav",           "flac",       "ogg",    "mp3_lame",
                              "mp3_lame_bare", "m4a_ffmpeg", "m4a_gst"};

// Packets off the video tick's grid, well apart, from 1.5 s on: the first half second of
// a stream is when the server settles its latency, and what it then played ahead and took
// back leaves the recording's timeline unreliable.
int64_t ChangePacket(int k) {
    return 451 + 173 * k;
}

QApplication& SyncApp() {
    static int argc = 1;
    static char name[] = "player_heard_sync_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The song library the dialog opens, never the user's own; kept for the whole run.
    static QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    if (QApplication::instance() == nullptr) {
        new QApplication(argc, argv);  // lives until the process ends, as Qt's globals do
    }
    return *qApp;
}

void RunLoop(int nMs) {
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// When each change packet was executed, and how late the player itself thought it was.
struct Execution {
    int nChange;
    Clock::time_point tAt;
    double dOwnLateMs;  // the position read, moved on to now, minus the packet's time
};

class CExecuted : public IPlaybackObserver {
public:
    void OnPacketExecuted(int32_t nIndex, double dPosition, Clock::time_point tRead) override {
        const auto tNow = Clock::now();
        {
            // Packets come every 1/300 s: a longer wait between two passes that executed
            // any is the position standing still (or the loop not running).
            std::lock_guard lock(m_mutex);
            if (m_tLastRead != Clock::time_point{} && tRead != m_tLastRead) {
                const double dGap =
                    std::chrono::duration<double, std::milli>(tRead - m_tLastRead).count();
                if (dGap > m_dLongestGapMs) {
                    m_dLongestGapMs = dGap;
                    m_dGapAt = m_dLastPosition;
                    m_dGapJumpMs = (dPosition - m_dLastPosition) * 1000;
                }
            }
            m_tLastRead = tRead;
            m_dLastPosition = dPosition;
        }
        for (int k = 0; k < kChanges; ++k) {
            if (nIndex == ChangePacket(k)) {
                const double dSince = std::chrono::duration<double>(tNow - tRead).count();
                std::lock_guard lock(m_mutex);
                m_at.push_back(
                    {k, tNow, (dPosition + dSince - static_cast<double>(nIndex) / 300.0) * 1000});
            }
        }
    }
    void OnStopPosted() override {}
    int Count() {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_at.size());
    }
    std::vector<Execution> Take() {
        std::lock_guard lock(m_mutex);
        return m_at;
    }

    // The longest wall time between two passes that executed packets, the position
    // before it and how far the position moved over it.
    void LongestGap(double& dMs, double& dAt, double& dMovedMs) {
        std::lock_guard lock(m_mutex);
        dMs = m_dLongestGapMs;
        dAt = m_dGapAt;
        dMovedMs = m_dGapJumpMs;
    }

private:
    std::mutex m_mutex;
    std::vector<Execution> m_at;
    Clock::time_point m_tLastRead{};
    double m_dLastPosition = 0;
    double m_dLongestGapMs = 0;
    double m_dGapAt = 0;
    double m_dGapJumpMs = 0;
};

bool WriteTrack(const std::string& strPath) {
    std::vector<int64_t> changes;
    for (int k = 0; k < kChanges; ++k) {
        changes.push_back(ChangePacket(k));
    }
    return benchsupport::WriteChangeTrack(strPath, changes, kTrackSeconds);
}

void BM_HeardAgainstDrawn(benchmark::State& state) {
    const std::string strKind = kKinds[state.range(0)];
    state.SetLabel(strKind);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("no sound server (PULSE_SERVER); run scripts/run-bench.sh");
        return;
    }
    SyncApp();
    const QByteArray sink = qgetenv("TINDLIB_AUDIO_SINK");
    qunsetenv("TINDLIB_AUDIO_SINK");  // the default output, as a user has it
    QTemporaryDir dir;
    const std::string strTrack = dir.filePath(QStringLiteral("song.cdg")).toStdString();
    testmedia::BurstTrack bursts;
    bursts.dSeconds = kTrackSeconds;
    for (int k = 0; k < kChanges; ++k) {
        bursts.onsets.push_back(static_cast<double>(ChangePacket(k)) / 300.0);
    }
    const auto kind = std::find_if(testmedia::AudioKinds().begin(), testmedia::AudioKinds().end(),
                                   [&](const auto& k) { return strKind == k.szName; });
    const std::string strWav = dir.filePath(QStringLiteral("source.wav")).toStdString();
    const std::string strAudio =
        dir.filePath(QStringLiteral("song.") + kind->szExtension).toStdString();
    std::string strError;
    if (!WriteTrack(strTrack) || !testmedia::WriteBurstWav(strWav, bursts) ||
        !(strError = testmedia::EncodeAs(strKind, strWav, strAudio)).empty()) {
        state.SkipWithError(("cannot make the track: " + strError).c_str());
        return;
    }
    std::vector<double> offsets;
    std::vector<double> own;
    std::vector<double> clock;  // where the position read stood against the heard audio
    std::vector<double> gaps;
    double dSpread = 0;
    for (auto _ : state) {
        QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        CHeardAudio heard;
        if (!heard.Start()) {
            state.SkipWithError(heard.Error().c_str());
            break;
        }
        auto pApp = std::make_unique<CPlayerApp>();
        auto pDlg = std::make_unique<CPlayerDlg>();
        CExecuted executed;
        pDlg->SetObserver(&executed);
        pDlg->show();
        pDlg->OpenTrack(strTrack);
        // Until every change was drawn; a stalled clock gets a while before it counts.
        const auto tLimit = Clock::now() + std::chrono::duration<double>(3 * kTrackSeconds);
        while (executed.Count() < kChanges && Clock::now() < tLimit) {
            RunLoop(50);
        }
        RunLoop(300);  // the last burst's quarter second of reads
        pDlg->OnStop();
        pDlg->SetObserver(nullptr);
        RunLoop(300);
        heard.Stop();
        pDlg.reset();
        pApp.reset();

        const std::vector<double> onsets =
            testmedia::FindOnsets(heard.Frames(), CHeardAudio::kRate);
        const auto at = executed.Take();
        double dGapMs = 0;
        double dGapAt = 0;
        double dMovedMs = 0;
        executed.LongestGap(dGapMs, dGapAt, dMovedMs);
        gaps.push_back(dGapMs);
        if (onsets.size() != static_cast<size_t>(kChanges) || at.size() != onsets.size()) {
            std::printf(
                "%-14s heard %zu bursts, drew %zu changes; longest pass gap %.1f ms at "
                "position %.3f s\n",
                strKind.c_str(), onsets.size(), at.size(), dGapMs, dGapAt);
            state.SkipWithError(("heard " + std::to_string(onsets.size()) + " bursts, drew " +
                                 std::to_string(at.size()) + " changes")
                                    .c_str());
            break;
        }
        std::string strLine;
        std::string strOwn;
        for (const Execution& e : at) {
            const double dFrame = onsets[static_cast<size_t>(e.nChange)] * CHeardAudio::kRate;
            const auto tHeard = heard.HeardAt(dFrame);
            const double dMs = std::chrono::duration<double, std::milli>(e.tAt - tHeard).count();
            offsets.push_back(dMs);
            own.push_back(e.dOwnLateMs);
            clock.push_back(dMs - e.dOwnLateMs);
            dSpread = std::max(dSpread, heard.SpreadMs(dFrame));
            char szMs[16];
            std::snprintf(szMs, sizeof szMs, " %+.1f", dMs);
            strLine += szMs;
            std::snprintf(szMs, sizeof szMs, " %+.1f", e.dOwnLateMs);
            strOwn += szMs;
        }
        // When the track's start was heard, by each burst: the audio stalling moves it.
        std::string strStart;
        const double dFirst = std::chrono::duration<double>(
                                  heard.HeardAt(onsets[0] * CHeardAudio::kRate).time_since_epoch())
                                  .count() -
                              onsets[0];
        for (size_t k = 0; k < onsets.size(); ++k) {
            const double dStart =
                std::chrono::duration<double>(
                    heard.HeardAt(onsets[k] * CHeardAudio::kRate).time_since_epoch())
                    .count() -
                onsets[k];
            char szMs[16];
            std::snprintf(szMs, sizeof szMs, " %+.1f", (dStart - dFirst) * 1000);
            strStart += szMs;
        }
        std::printf(
            "%-14s drawn - heard ms:%s\n%-14s player's own lateness ms:%s\n"
            "%-14s heard start against the first burst's ms:%s\n"
            "%-14s longest pass gap %.1f ms at position %.3f s, position moved %.1f ms\n",
            strKind.c_str(), strLine.c_str(), "", strOwn.c_str(), "", strStart.c_str(), "", dGapMs,
            dGapAt, dMovedMs);
    }
    qputenv("TINDLIB_AUDIO_SINK", sink);
    if (!offsets.empty()) {
        const auto worst = [](const std::vector<double>& v) {
            double d = 0;
            for (const double x : v) {
                d = std::max(d, std::abs(x));
            }
            return d;
        };
        const auto mean = [](const std::vector<double>& v) {
            double d = 0;
            for (const double x : v) {
                d += x;
            }
            return d / static_cast<double>(v.size());
        };
        // drawn - heard is the position's error plus the loop's own lateness in running
        // the packet; the first is the clock's, the second the scheduler's.
        state.counters["drawn_heard_mean_ms"] = mean(offsets);
        state.counters["drawn_heard_worst_ms"] = worst(offsets);
        state.counters["position_heard_mean_ms"] = mean(clock);
        state.counters["position_heard_worst_ms"] = worst(clock);
        state.counters["own_late_worst_ms"] = worst(own);
        state.counters["within_5ms"] = worst(offsets) <= kTargetMs ? 1 : 0;
        state.counters["capture_spread_ms"] = dSpread;
        state.counters["longest_pass_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    }
}
BENCHMARK(BM_HeardAgainstDrawn)
    ->DenseRange(0, std::size(kKinds) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
