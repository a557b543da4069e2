// An evening of karaoke as a benchmark: tracks of mixed audio kinds played one after another
// through the default output of a private sound server (PulseAudio, or PipeWire with its
// PulseAudio service), each with pauses, resumes, a fast forward, a key change and back and
// vocal removal on and off, and one restart of the server in the middle. The transport runs
// as the dialog runs it (its loop on a thread of its own, the tick on its timer), without
// a window. It prints clock stalls, the heard audio against the drawn picture, the
// process's descriptors, threads and memory at the first and the last track, and the
// packets' lateness.
//   player_evening [--tracks=60] [--seconds=20] [--server=pulseaudio|pipewire]
//                  [--capture=alternate|all|none]
// QUILLET_EVENING_BACKTRACE=<file> has a hang write every thread's backtrace there (gdb).
// The heard audio is recorded from the server's monitor on every other track by default: a
// recording changes how a server runs its null output, so the clock is reported for the
// tracks with and without one.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench/player/transport/EveningFigures.h"
#include "bench/player/transport/EveningLog.h"
#include "bench/player/transport/EveningMedia.h"
#include "bench/player/transport/EveningTemp.h"
#include "bench/player/transport/EveningWatchdog.h"
#include "bench/support/HeardAudio.h"
#include "player/audio/DecodedSoundFile.h"
#include "player/cdg/CdgScreen.h"
#include "player/transport/PlaybackTransport.h"
#include "player/transport/TickTimer.h"
#include "player/transport/TrackReader.h"
#include "tests/player/audio/BurstMedia.h"
#include "tests/support/NullSoundServer.h"
#include "tindlib/PitchShifter.h"
#include "tindlib/PlaybackManager.h"
#include "tindlib/SoundFilePlayer.h"

namespace {

using namespace std::chrono_literals;
using evening::Clock;
using evening::Command;
using evening::ECommand;

std::atomic<bool> g_bInterrupted{false};

void OnSignal(int) {
    g_bInterrupted = true;
}

struct Options {
    int nTracks = 60;
    double dSeconds = 20;
    SoundServerKind server = SoundServerKind::PulseAudio;
    enum class ECapture { Alternate, All, None } capture = ECapture::Alternate;
};

bool ParseOptions(int argc, char** argv, Options* pOptions) {
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const auto nEq = strArg.find('=');
        const std::string strName = strArg.substr(0, nEq);
        const std::string strValue = nEq == std::string::npos ? "" : strArg.substr(nEq + 1);
        char* pEnd = nullptr;
        if (strName == "--tracks") {
            pOptions->nTracks = static_cast<int>(std::strtol(strValue.c_str(), &pEnd, 10));
            if (*pEnd != '\0' || pOptions->nTracks < 1 || pOptions->nTracks > 10000) {
                return false;
            }
        } else if (strName == "--seconds") {
            pOptions->dSeconds = std::strtod(strValue.c_str(), &pEnd);
            if (*pEnd != '\0' || !(pOptions->dSeconds >= 5 && pOptions->dSeconds <= 600)) {
                return false;
            }
        } else if (strName == "--capture" && strValue == "alternate") {
            pOptions->capture = Options::ECapture::Alternate;
        } else if (strName == "--capture" && strValue == "all") {
            pOptions->capture = Options::ECapture::All;
        } else if (strName == "--capture" && strValue == "none") {
            pOptions->capture = Options::ECapture::None;
        } else if (strName == "--server" && (strValue == "pulseaudio" || strValue == "pipewire")) {
            pOptions->server =
                strValue == "pipewire" ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio;
        } else {
            return false;
        }
    }
    return true;
}

// The machine's load, which the lateness and the holds depend on.
void PrintLoad(const char* szWhen) {
    std::ifstream loadavg("/proc/loadavg");
    std::string strLoad;
    std::getline(loadavg, strLoad);
    std::printf("load %s: %s (%u cores)\n", szWhen, strLoad.c_str(),
                std::thread::hardware_concurrency());
}

// A call into the player that takes longer than this is a hang.
constexpr auto kHangLimit = std::chrono::milliseconds(15000);

// The tick period of the player's default 25 frames per second.
constexpr auto kTickPeriod = 40ms;
// How long the fast forward button is held: a few ticks, a second of audio each.
constexpr auto kFastForwardHeld = 110ms;
// After Stop, the recording runs on this long: the last burst's timing comes from the reads
// of the quarter second after it.
constexpr auto kRecordAfter = 300ms;

class CEvening {
public:
    CEvening(CNullSoundServer& server, evening::CEveningFigures& figures,
             evening::CWatchdog& watchdog)
        : m_server(server), m_figures(figures), m_watchdog(watchdog) {
        m_player.SetPlaybackManager(&m_manager);
        m_transport.SetObserver(&m_log);
        m_loop = std::thread([this] { m_transport.RunLoop(); });
        m_timer.Start(kTickPeriod, [this] { m_transport.Tick(); });
    }
    ~CEvening() {
        m_transport.Stop();
        m_transport.EndLoop();
        m_loop.join();
        m_timer.Kill();
        m_player.SetSoundFile(nullptr);
        m_transport.SetObserver(nullptr);
    }
    CEvening(const CEvening&) = delete;
    CEvening& operator=(const CEvening&) = delete;

    // Plays one track for dSeconds with the evening's commands; the server restarts in it
    // when bRestart. False when interrupted or the track cannot be played.
    // The process's resources are taken mid-track when measure names a moment; the heard
    // audio is recorded when bCapture.
    bool PlayTrack(int nTrack, const evening::Track& track, double dSeconds, bool bRestart,
                   bool bCapture, const std::vector<evening::CEveningFigures::EWhen>& measure) {
        m_bCapture = bCapture;
        m_log.Clear();
        m_commands.clear();
        evening::TrackRecord record;
        record.nTrack = nTrack;
        record.strKind = track.strKind;
        record.bCaptureAsked = bCapture;
        record.changePackets = track.changePackets;

        m_nTrack = nTrack;
        auto pSource = std::make_unique<CDecodedSoundFile>();
        m_watchdog.Enter("open", nTrack);
        const bool bOpened = m_reader.Open(track.cdg.string()) &&
                             pSource->Open(track.audio.string(), 64 /* read */) &&
                             m_player.SetSoundFile(pSource.get());
        m_watchdog.Leave();
        if (!bOpened) {
            m_figures.AddFailure("track " + std::to_string(nTrack + 1) + " (" + track.strKind +
                                 ") cannot be played");
            m_player.SetSoundFile(nullptr);
            m_reader.Close();
            return false;
        }
        m_bHasOutput = m_manager.HasOutput();
        if (!m_bHasOutput) {
            m_figures.AddNoOutputAtOpen();
        }
        m_transport.SetAudioEnd(std::numeric_limits<double>::infinity());
        StartRecording(&record);

        const auto tStart = Clock::now();
        const auto at = [&](double dFraction) {
            return tStart + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(dFraction * dSeconds));
        };
        struct Step {
            double dAt;
            std::function<void()> action;
        };
        const auto toggle = [this] { m_transport.TogglePlayback(); };
        const auto key = [this](int n) {
            return [this, n] { Warn(m_player.SetKeySemitones(n), m_bKeyWarned, "key change"); };
        };
        const auto vocals = [this](bool bOn) {
            return [this, bOn] {
                Warn(m_player.SetVocalRemoval(bOn), m_bVocalsWarned, "vocal removal");
            };
        };
        std::vector<Step> steps = {
            {0.0, [&] { Do(ECommand::Play, toggle); }},
            {0.15, [&] { Do(ECommand::Pause, toggle); }},
            {0.175, [&] { Do(ECommand::Resume, toggle); }},
            {0.30, [&] { Do(ECommand::KeyUp, key(2)); }},
            {0.40, [&] { Do(ECommand::KeyBack, key(0)); }},
            {0.45,
             [&] {
                 for (const auto when : measure) {
                     m_figures.SetUsage(when, true, evening::MeasureUsage());
                 }
             }},
            {0.50, [&] { Do(ECommand::VocalsOn, vocals(true)); }},
            {0.60, [&] { Do(ECommand::VocalsOff, vocals(false)); }},
            {0.65,
             [&] {
                 Do(ECommand::FastForward, [this] {
                     m_transport.SetFastForwardHeld(true);
                     std::this_thread::sleep_for(kFastForwardHeld);
                     m_transport.SetFastForwardHeld(false);
                 });
             }},
            {0.75, [&] { Do(ECommand::Pause, toggle); }},
            {0.765, [&] { Do(ECommand::Resume, toggle); }},
            {0.85, [&] { Do(ECommand::Pause, toggle); }},
            {0.8575, [&] { Do(ECommand::Resume, toggle); }},
        };
        if (bRestart) {
            // Between the key change and vocal removal: the output goes, the player carries
            // on on its discarding sink and goes back to the server when it answers.
            steps.push_back({0.43, [&] {
                                 StopRecording(&record);
                                 Do(ECommand::ServerKill, [this] { m_server.Kill(); });
                                 m_tKilled = Clock::now();
                             }});
            steps.push_back({0.48, [&] {
                                 Do(ECommand::ServerStart, [this] {
                                     if (!m_server.Start()) {
                                         m_figures.AddFailure("the server did not start again: " +
                                                              m_server.Error());
                                     }
                                 });
                                 m_tStarted = Clock::now();
                                 m_bAwaitingBack = true;
                                 StartRecording(&record);
                             }});
            std::stable_sort(steps.begin(), steps.end(),
                             [](const Step& a, const Step& b) { return a.dAt < b.dAt; });
        }
        for (const Step& step : steps) {
            if (!WaitUntil(at(step.dAt))) {
                break;
            }
            step.action();
        }
        const bool bDone = WaitUntil(at(1.0));
        Do(ECommand::Stop, [this] { m_transport.Stop(); });
        WaitUntil(Clock::now() + kRecordAfter);
        StopRecording(&record);
        m_watchdog.Enter("close", nTrack);
        m_player.SetSoundFile(nullptr);
        pSource.reset();
        m_reader.Close();
        m_watchdog.Leave();

        m_log.CopyTo(&record.passes, &record.packets);
        record.commands = m_commands;
        if (m_log.PacketsEnded() > 0) {
            m_figures.AddFailure("the packets of track " + std::to_string(nTrack + 1) + " ran out");
        }
        m_figures.AddTrack(record);
        return bDone;
    }

    // The restart's figures, once the player is back on the server or the evening is over.
    void ReportRestart() {
        if (m_tKilled == Clock::time_point{}) {
            return;
        }
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        m_figures.SetRestart(ms(m_tStarted - m_tKilled), ms(m_tBack - m_tStarted),
                             m_tBack != Clock::time_point{});
    }

private:
    void Do(ECommand kind, const std::function<void()>& action) {
        const auto tBegin = Clock::now();
        m_watchdog.Enter(evening::CommandName(kind), m_nTrack);
        action();
        m_watchdog.Leave();
        m_commands.push_back({kind, tBegin, Clock::now()});
    }

    void Warn(bool bOk, bool& bWarned, const char* szWhat) {
        if (!bOk && !bWarned) {
            bWarned = true;
            std::printf("note: %s refused (from now on only said here)\n", szWhat);
        }
    }

    // Sleeps until t, watching whether the player has an output; false when interrupted.
    bool WaitUntil(Clock::time_point t) {
        while (Clock::now() < t) {
            if (g_bInterrupted) {
                return false;
            }
            const bool bHasOutput = m_manager.HasOutput();
            if (bHasOutput != m_bHasOutput) {
                m_bHasOutput = bHasOutput;
                const auto tNow = Clock::now();
                m_commands.push_back(
                    {bHasOutput ? ECommand::OutputBack : ECommand::OutputLost, tNow, tNow});
                if (bHasOutput && m_bAwaitingBack) {
                    m_bAwaitingBack = false;
                    m_tBack = tNow;
                }
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(10ms, t - Clock::now()));
        }
        return !g_bInterrupted;
    }

    void StartRecording(evening::TrackRecord* pRecord) {
        if (!m_bCapture) {
            return;
        }
        m_pHeard = std::make_unique<CHeardAudio>();
        if (!m_pHeard->Start()) {
            std::printf("note: track %d not recorded: %s\n", pRecord->nTrack + 1,
                        m_pHeard->Error().c_str());
            m_pHeard.reset();
            return;
        }
        m_tRecording = Clock::now();
    }

    void StopRecording(evening::TrackRecord* pRecord) {
        if (!m_pHeard) {
            return;
        }
        const auto tEnd = Clock::now();
        m_pHeard->Stop();
        for (const double dOnset : testmedia::FindOnsets(m_pHeard->Frames(), CHeardAudio::kRate)) {
            const double dFrame = dOnset * CHeardAudio::kRate;
            const Clock::time_point tHeard = m_pHeard->HeardAt(dFrame);
            if (tHeard != Clock::time_point{}) {
                pRecord->heard.push_back(tHeard);
                pRecord->dCaptureSpreadMs =
                    std::max(pRecord->dCaptureSpreadMs, m_pHeard->SpreadMs(dFrame));
            }
        }
        pRecord->captured.emplace_back(m_tRecording, tEnd);
        pRecord->bCaptured = true;
        m_pHeard.reset();
    }

    CNullSoundServer& m_server;
    evening::CEveningFigures& m_figures;
    evening::CWatchdog& m_watchdog;
    int m_nTrack = 0;
    bool m_bCapture = false;  // this track is recorded
    tindlib::CPlaybackManager m_manager;
    tindlib::CSoundFilePlayer m_player;
    CTrackReader m_reader;
    CCdgScreen m_screen;
    evening::CEveningLog m_log;
    CPlaybackTransport m_transport{m_player, m_reader, m_screen, m_log};
    CTickTimer m_timer;
    std::thread m_loop;

    std::vector<Command> m_commands;
    std::unique_ptr<CHeardAudio> m_pHeard;
    Clock::time_point m_tRecording{};
    bool m_bHasOutput = true;
    bool m_bKeyWarned = false;
    bool m_bVocalsWarned = false;
    bool m_bAwaitingBack = false;
    Clock::time_point m_tKilled{};
    Clock::time_point m_tStarted{};
    Clock::time_point m_tBack{};
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s [--tracks=N (1-10000, 60)] [--seconds=S (5-600, 20)] "
                     "[--server=pulseaudio|pipewire] [--capture=alternate|all|none]\n",
                     argv[0]);
        return 2;
    }
    // One allocator arena, so that its figure of the memory in use covers every thread.
    mallopt(M_ARENA_MAX, 1);
    std::signal(SIGINT, &OnSignal);
    std::signal(SIGTERM, &OnSignal);
    ::unsetenv("TINDLIB_AUDIO_SINK");  // the default output, as a user has it

    evening::CTempFolder folder;
    if (!folder.IsMade()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    std::string strError;
    // Longer than played: the fast forward skips a few seconds.
    const std::vector<evening::Track> tracks =
        evening::MakeTracks(folder.Path(), options.dSeconds + 10, &strError);
    if (tracks.empty()) {
        std::fprintf(stderr, "cannot make the tracks: %s\n", strError.c_str());
        return 1;
    }

    CNullSoundServer server(options.server);
    if (!server.IsRunning()) {
        std::fprintf(stderr, "cannot start %s: %s\n", SoundServerName(options.server),
                     server.Error().c_str());
        return 1;
    }
    if (!tindlib::CPlaybackManager::LoadVocalRemoverPlugin(std::string(SKELLAN_PLUGIN_DIR) +
                                                           "/libgstskellan.so")) {
        std::printf("note: no vocal remover (%s/libgstskellan.so)\n", SKELLAN_PLUGIN_DIR);
    }
    std::string strWhy;
    if (!tindlib::CPlaybackManager::IsVocalRemoverAvailable(&strWhy)) {
        std::printf("note: vocal removal cannot be had: %s\n", strWhy.c_str());
    }
    if (!tindlib::CPitchShifter::IsAvailable(&strWhy)) {
        std::printf("note: key change cannot be had: %s\n", strWhy.c_str());
    }
    PrintLoad("at the start");
    std::printf("The evening: %d tracks x %.0f s on %s (%s)\n", options.nTracks, options.dSeconds,
                SoundServerName(options.server), server.Address().c_str());
    std::fflush(stdout);

    evening::CEveningFigures figures;
    std::atomic<int> nPlayed{0};
    // A call that has not returned in this long never will: the summary of what was measured
    // until then is printed, the server ended and the process left with code 4.
    evening::CWatchdog watchdog(kHangLimit, [&](const char* szCall, int nTrack) {
        std::printf(
            "\nHANG: %s on track %d has not returned for %lld s (the player is deadlocked; "
            "gdb -p %d -batch -ex 'thread apply all bt' shows where)\n",
            szCall, nTrack + 1, static_cast<long long>(kHangLimit.count() / 1000), ::getpid());
        std::fflush(stdout);
        if (const char* szFile = std::getenv("QUILLET_EVENING_BACKTRACE")) {
            // Where every thread stands, for the report (gdb, when installed).
            const std::string strCommand = "gdb -p " + std::to_string(::getpid()) +
                                           " -batch -ex 'thread apply all bt 40' > '" + szFile +
                                           "' 2>&1";
            std::printf("backtraces to %s: %s\n", szFile,
                        std::system(strCommand.c_str()) == 0 ? "written" : "failed");
        }
        figures.AddFailure(std::string("HANG: ") + szCall + " on track " +
                           std::to_string(nTrack + 1) + " never returned");
        figures.PrintSummary(nPlayed, options.dSeconds, SoundServerName(options.server));
        server.Kill(SIGKILL);  // the main thread is stuck: nobody else touches the server now
        std::_Exit(4);
    });
    {
        CEvening evening(server, figures, watchdog);
        for (int i = 0; i < options.nTracks && !g_bInterrupted; ++i) {
            using EWhen = evening::CEveningFigures::EWhen;
            std::vector<EWhen> measure;
            if (i == 0) {
                measure.push_back(EWhen::First);
            }
            if (i == std::min<int>(options.nTracks, static_cast<int>(tracks.size())) - 1) {
                measure.push_back(EWhen::RoundEnd);
            }
            // Every track stands as the last until another has played: an evening that
            // ends early (a hang) reports its last track.
            measure.push_back(EWhen::Last);
            const bool bOk = evening.PlayTrack(
                i, tracks[static_cast<size_t>(i) % tracks.size()], options.dSeconds,
                i == options.nTracks / 2,
                options.capture == Options::ECapture::All ||
                    (options.capture == Options::ECapture::Alternate && i % 2 == 0),
                measure);
            // Between tracks: the source closed, the recording stopped.
            const evening::Usage usage = evening::MeasureUsage();
            for (const EWhen when : measure) {
                figures.SetUsage(when, false, usage);
            }
            std::printf("          after it: %d fds, %d threads, %.1f MB resident, heap %.1f MB\n",
                        usage.nDescriptors, usage.nThreads,
                        static_cast<double>(usage.nRssKb) / 1024.0,
                        static_cast<double>(usage.nHeapKb) / 1024.0);
            nPlayed += bOk ? 1 : 0;
        }
        evening.ReportRestart();
    }
    PrintLoad("at the end");
    if (g_bInterrupted) {
        std::printf("interrupted after %d tracks\n", nPlayed.load());
    }
    // A benchmark reports; it does not fail the run for a missed target.
    figures.PrintSummary(nPlayed, options.dSeconds, SoundServerName(options.server));
    return g_bInterrupted ? 130 : 0;
}
