// The evening's analysis: stalls and holds from the passes, lateness from the packets, the
// drawn changes against the heard bursts, and the process's resources.
#include "bench/player/transport/EveningFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <malloc.h>
#include <unistd.h>

namespace evening {

namespace {

// The position standing still longer than this while playing is a stall.
constexpr double kStallMs = 100;
// Targets.
constexpr double kHeardTargetMs = 5;
// PrintClock marks the p99 of packet lateness as met only at or under this, while kHeardTargetMs
// bounds the worst gap between a drawn change and its heard burst in PrintSummary.
constexpr double kLatenessTargetMs = 2;
// A pass whose position ran ahead of the wall time by more than this jumped.
constexpr double kJumpSeconds = 0.02;
// A drawn change and a heard burst further apart than this are not the same change.
constexpr double kMatchMs = 150;
// A hold counts as a command's when it starts this soon after the command began.
constexpr auto kCommandReach = std::chrono::milliseconds(200);

// Keeps the fraction, so a 1500 µs difference comes out as 1.5 rather than being truncated to
// whole milliseconds.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Any error, whether opening the folder or stepping through it, ends the count with what was seen
// so far, so a folder that cannot be opened counts 0.
int CountEntries(const char* szFolder) {
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(szFolder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++n;
    }
    return n;
}

// Whether a command restarts the output (the position then stands until audio from the new
// start is heard).
bool RestartsOutput(ECommand kind) {
    // Every other kind counts, key and vocal changes and the server and output events included, so
    // each can claim a hold below.
    return kind != ECommand::Pause && kind != ECommand::Stop;
}

// One wait while playing: from the stretch start or a pass to the next pass, or from the last pass
// to the stretch end.
struct Gap {
    Clock::time_point tFrom;
    Clock::time_point tTo;
    double dPosition;  // where the position stood
};

// The karaoke effects in force at t.
std::string StateAt(const std::vector<Command>& commands, Clock::time_point t) {
    // Relies on commands being in order of tBegin, since the loop stops at the first one begun
    // after t; the latest key or vocal command wins. With KeyUp at 10 s, VocalsOn at 20 s and
    // KeyBack at 30 s, t = 25 s gives "key +2, vocals removed".
    bool bKey = false;
    bool bVocals = false;
    for (const Command& c : commands) {
        if (c.tBegin > t) {
            break;
        }
        if (c.kind == ECommand::KeyUp || c.kind == ECommand::KeyBack) {
            bKey = c.kind == ECommand::KeyUp;
        }
        if (c.kind == ECommand::VocalsOn || c.kind == ECommand::VocalsOff) {
            bVocals = c.kind == ECommand::VocalsOn;
        }
    }
    return bKey ? (bVocals ? "key +2, vocals removed" : "key +2")
                : (bVocals ? "vocals removed" : "plain");
}

}  // namespace

// The returned names are also the map keys for per-command figures, so two kinds sharing a name
// would merge; a value outside the listed ones gives "?".
const char* CommandName(ECommand command) {
    switch (command) {
        case ECommand::Play:
            return "play";
        case ECommand::Pause:
            return "pause";
        case ECommand::Resume:
            return "resume";
        case ECommand::FastForward:
            return "fast forward";
        case ECommand::KeyUp:
            return "key +2";
        case ECommand::KeyBack:
            return "original key";
        case ECommand::VocalsOn:
            return "vocals removed";
        case ECommand::VocalsOff:
            return "vocals back";
        case ECommand::ServerKill:
            return "server killed";
        case ECommand::ServerStart:
            return "server started";
        case ECommand::OutputLost:
            return "output lost";
        case ECommand::OutputBack:
            return "output back";
        case ECommand::Stop:
            return "stop";
    }
    return "?";
}

Usage MeasureUsage() {
    Usage usage;
    // Opening the fd folder to list it takes a descriptor of its own, hence the 1 subtracted.
    usage.nDescriptors = CountEntries("/proc/self/fd") - 1;  // less the listing's own
    usage.nThreads = CountEntries("/proc/self/task");
    std::ifstream statm("/proc/self/statm");
    long nSize = 0;
    long nResident = 0;
    // statm's second field is resident pages; with 4096-byte pages each is 4 KB, so 1000 pages
    // give 4000 KB. If the file cannot be read, nRssKb is left untouched.
    if (statm >> nSize >> nResident) {
        usage.nRssKb = nResident * (sysconf(_SC_PAGESIZE) / 1024);
    }
    const struct mallinfo2 info = mallinfo2();
    // Heap in use is the bytes handed out from the arenas plus those in mmapped blocks.
    usage.nHeapKb = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
    return usage;
}

void CEveningFigures::ClockFigures::AddLateness(double dMs) {
    ++nLate;
    dLatestMs = std::max(dLatestMs, dMs);
    // Negative lateness falls into bin 0, and anything at or past kBins bins goes to the overflow
    // slot kBins; a value of 2.5 bin widths lands in bin 2.
    const double dBin = std::max(0.0, dMs) / kBinMs;
    ++lateness[dBin >= static_cast<double>(kBins) ? kBins : static_cast<size_t>(dBin)];
}

// Walks the cumulative bin counts until ceil(fraction × count) is reached, e.g. 990 of 1000
// packets for 0.99, and answers with that bin's upper edge, or the largest lateness seen if it is
// the overflow slot; no packets give 0.
double CEveningFigures::ClockFigures::LatenessPercentile(double dFraction) const {
    if (nLate == 0) {
        return 0;
    }
    const auto nWanted = static_cast<uint64_t>(std::ceil(dFraction * static_cast<double>(nLate)));
    uint64_t nSeen = 0;
    for (size_t i = 0; i <= kBins; ++i) {
        nSeen += lateness[i];
        if (nSeen >= nWanted) {
            return i == kBins ? dLatestMs : static_cast<double>(i + 1) * kBinMs;
        }
    }
    return dLatestMs;
}

void CEveningFigures::AddTrack(const TrackRecord& track) {
    const auto& passes = track.passes;
    const auto& commands = track.commands;
    // Slot 0 gathers tracks where a capture was asked for and slot 1 the rest, matching the group
    // labels PrintSummary prints.
    ClockFigures& f = m_clock[track.bCaptureAsked ? 0 : 1];
    ++f.nTracks;

    // Playing stretches: from a Play or Resume to the next Pause or Stop.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> playing;
    Clock::time_point tStart{};
    bool bPlaying = false;
    for (const Command& c : commands) {
        // A Resume while already playing is ignored, and a stretch with no closing Pause or Stop
        // is never recorded.
        if (!bPlaying && (c.kind == ECommand::Play || c.kind == ECommand::Resume)) {
            tStart = c.tBegin;
            bPlaying = true;
        } else if (bPlaying && (c.kind == ECommand::Pause || c.kind == ECommand::Stop)) {
            playing.emplace_back(tStart, c.tBegin);
            bPlaying = false;
        }
    }

    // The waits between passes that executed packets, within the playing stretches.
    std::vector<Gap> gaps;
    // Shared across stretches, which assumes passes and stretches are both in time order; passes
    // before a stretch are stepped over.
    size_t nPass = 0;
    for (const auto& [tFrom, tTo] : playing) {
        while (nPass < passes.size() && passes[nPass].tRead < tFrom) {
            ++nPass;
        }
        Clock::time_point tPrev = tFrom;
        // The position the stretch starts from is that of the last pass before it, or 0 if there
        // was none.
        double dPrev = nPass > 0 ? passes[nPass - 1].dPosition : 0.0;
        for (; nPass < passes.size() && passes[nPass].tRead <= tTo; ++nPass) {
            gaps.push_back({tPrev, passes[nPass].tRead, dPrev});
            tPrev = passes[nPass].tRead;
            dPrev = passes[nPass].dPosition;
        }
        // Closes the stretch; a stretch with no passes becomes a single gap over its whole length.
        gaps.push_back({tPrev, tTo, dPrev});
    }

    // Each command that restarts the output holds the position until audio of the new start
    // is heard: the longest wait that began soon after it.
    for (const Command& c : commands) {
        // Every command, even one issued while not playing, updates the longest time its call
        // took.
        double& dLongest = m_commandMs[CommandName(c.kind)];
        dLongest = std::max(dLongest, Ms(c.tEnd - c.tBegin));
    }
    std::vector<bool> claimed(gaps.size(), false);
    double dTrackHold = 0;
    std::string strTrackHold = "-";
    for (const Command& c : commands) {
        if (!RestartsOutput(c.kind)) {
            continue;
        }
        // Starting at -1 tells a command that met no gap apart from one whose hold was zero.
        double dHold = -1;
        for (size_t i = 0; i < gaps.size(); ++i) {
            // A gap belongs to the command if it ends after the command begins and starts no more
            // than 200 ms after it: for a command at 1000 ms, a gap 900–1400 counts (500 ms) but
            // one 1250–1300 does not.
            if (gaps[i].tTo > c.tBegin && gaps[i].tFrom <= c.tBegin + kCommandReach) {
                dHold = std::max(dHold, Ms(gaps[i].tTo - gaps[i].tFrom));
                // Only gaps over the stall limit are claimed, which keeps them out of the stall
                // count; one gap may serve several commands' holds.
                claimed[i] = claimed[i] || Ms(gaps[i].tTo - gaps[i].tFrom) > kStallMs;
            }
        }
        if (dHold < 0) {
            continue;  // not while playing
        }
        Hold& hold = f.holds[CommandName(c.kind)];
        ++hold.nCount;
        hold.nOver += dHold > kStallMs ? 1 : 0;
        hold.dLongestMs = std::max(hold.dLongestMs, dHold);
        // Strictly greater, so of two equal holds the first command keeps the track's label.
        if (dHold > dTrackHold) {
            dTrackHold = dHold;
            strTrackHold = CommandName(c.kind);
        }
    }
    int nTrackStalls = 0;
    for (size_t i = 0; i < gaps.size(); ++i) {
        const double dMs = Ms(gaps[i].tTo - gaps[i].tFrom);
        // A stall is a gap over 100 ms that no restarting command claimed.
        if (dMs > kStallMs && !claimed[i]) {
            ++nTrackStalls;
            ++f.nStalls;
            f.dLongestStallMs = std::max(f.dLongestStallMs, dMs);
            if (f.stallNotes.size() < 20) {
                // What came last before it, and how long before.
                const Command* pLast = nullptr;
                // Takes the last command in the list begun at or before the gap started, so the
                // note names what preceded the stall.
                for (const Command& c : commands) {
                    if (c.tBegin <= gaps[i].tFrom) {
                        pLast = &c;
                    }
                }
                // A note longer than the buffer is truncated by snprintf.
                char sz[200];
                std::snprintf(sz, sizeof sz,
                              "track %d (%s): %.0f ms at position %.3f s, %.0f ms after %s",
                              track.nTrack + 1, track.strKind.c_str(), dMs, gaps[i].dPosition,
                              pLast != nullptr ? Ms(gaps[i].tFrom - pLast->tBegin) : 0.0,
                              pLast != nullptr ? CommandName(pLast->kind) : "the start");
                f.stallNotes.emplace_back(sz);
            }
        }
    }

    // Passes that jumped: a fast forward's are skipped over; any other is the clock
    // catching up, and its packets count late.
    std::vector<bool> skipped(passes.size(), false);
    for (size_t i = 1; i < passes.size(); ++i) {
        const double dRun = passes[i].dPosition - passes[i - 1].dPosition;
        const double dWall =
            std::chrono::duration<double>(passes[i].tRead - passes[i - 1].tRead).count();
        // Backward steps are counted on every pair, whether or not the pair is a jump.
        if (dRun < -1e-9) {
            ++f.nBackwards;
        }
        // A jump is position run exceeding wall time by over 20 ms: 10.00 s to 10.10 s read 0.04 s
        // apart exceeds by 0.06 s.
        if (dRun - dWall <= kJumpSeconds) {
            continue;
        }
        const bool bFastForward =
            std::any_of(commands.begin(), commands.end(), [&](const Command& c) {
                // The window runs from the fast forward's begin to 200 ms after its call returned.
                return c.kind == ECommand::FastForward && passes[i].tRead >= c.tBegin &&
                       passes[i].tRead <= c.tEnd + kCommandReach;
            });
        if (bFastForward) {
            skipped[i] = true;
        } else {
            ++f.nUnexplainedJumps;
            f.dLongestJumpMs = std::max(f.dLongestJumpMs, (dRun - dWall) * 1000);
        }
    }

    // Lateness: executed against due, the moment the position read reached the packet.
    std::vector<Clock::time_point> drawn;  // the changes drawn in time order
    double dTrackLatest = 0;
    for (const CEveningLog::Packet& packet : track.packets) {
        const CEveningLog::Pass& pass = passes[packet.nPass];
        // Packets of a skipped pass are counted apart and kept out of lateness and of the drawn
        // changes.
        if (skipped[packet.nPass]) {
            ++f.nSkipped;
            continue;
        }
        // Delay from the read to execution, plus how far the read position was already past the
        // packet's due time at 300 packets/s: position 10.000 s and packet 2997, due at 9.990 s,
        // adds 10 ms.
        const double dLate = Ms(packet.tExecuted - pass.tRead) +
                             (pass.dPosition - static_cast<double>(packet.nIndex) / 300.0) * 1000;
        f.AddLateness(dLate);
        dTrackLatest = std::max(dTrackLatest, dLate);
        // binary_search requires changePackets to be sorted ascending.
        if (std::binary_search(track.changePackets.begin(), track.changePackets.end(),
                               static_cast<int64_t>(packet.nIndex))) {
            drawn.push_back(packet.tExecuted);
        }
    }

    // Each burst heard against the change drawn nearest to it.
    double dTrackWorst = 0;
    int nMatched = 0;
    std::vector<bool> matched(drawn.size(), false);
    for (const Clock::time_point tHeard : track.heard) {
        size_t nBest = drawn.size();
        // Only a change within 150 ms can match; the sign is kept, positive when the picture came
        // after the sound.
        double dBest = kMatchMs;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const double dMs = Ms(drawn[i] - tHeard);
            // Strictly smaller, so on a tie the earlier change in the list wins.
            if (std::abs(dMs) < std::abs(dBest)) {
                dBest = dMs;
                nBest = i;
            }
        }
        if (nBest == drawn.size()) {
            ++m_nUnmatchedHeard;
            continue;
        }
        // A change can be matched by more than one burst; each burst is counted in the gap
        // figures.
        matched[nBest] = true;
        ++nMatched;
        // Gaps are grouped by the karaoke effects in force when the burst was heard.
        Gaps& g = m_gaps[StateAt(commands, tHeard)];
        ++g.nCount;
        g.dSum += dBest;
        g.dWorstMs = std::max(g.dWorstMs, std::abs(dBest));
        dTrackWorst = std::max(dTrackWorst, std::abs(dBest));
    }
    if (track.bCaptured) {
        ++m_nTracksCaptured;
        m_dCaptureSpreadMs = std::max(m_dCaptureSpreadMs, track.dCaptureSpreadMs);
        for (size_t i = 0; i < drawn.size(); ++i) {
            const bool bInCapture =
                std::any_of(track.captured.begin(), track.captured.end(), [&](const auto& w) {
                    // A change counts as unheard only when it lies in a capture window with at
                    // least 200 ms of the window left after it.
                    return drawn[i] >= w.first && drawn[i] + kCommandReach <= w.second;
                });
            m_nUnheardChanges += !matched[i] && bInCapture ? 1 : 0;
        }
    }
    std::printf(
        "track %2d %-10s  stalls %d  longest hold %4.0f ms (%s)  latest packet %6.2f ms  "
        "drawn-heard worst %5.1f ms (%d of %zu bursts)\n",
        track.nTrack + 1, track.strKind.c_str(), nTrackStalls, dTrackHold, strTrackHold.c_str(),
        dTrackLatest, dTrackWorst, nMatched, track.heard.size());
    // Flushed per track so progress shows while the evening runs.
    std::fflush(stdout);
}

void CEveningFigures::SetUsage(EWhen when, bool bPlaying, const Usage& usage) {
    // Slots 0–2 hold the playing measurements and 3–5 the between-tracks ones; PrintSummary reads
    // each triple as first track, after one round of kinds, last track, so the EWhen values used
    // must be 0 to 2.
    m_usage[static_cast<size_t>(when) + (bPlaying ? 0 : 3)] = usage;
}

// A negative down time makes PrintSummary leave the restart line out.
void CEveningFigures::SetRestart(double dDownMs, double dOutputBackMs, bool bBack) {
    m_dDownMs = dDownMs;
    m_dOutputBackMs = dOutputBackMs;
    m_bBack = bBack;
}

// The result covers only the stall count and the lateness p99; holds, jumps and backward steps are
// printed but never fail it.
bool CEveningFigures::PrintClock(const ClockFigures& f, const char* szGroup) {
    const char* szMet = "  [met]";
    const char* szMissed = "  [MISSED]";
    bool bAll = true;
    std::printf("-- the clock, %d %s:\n", f.nTracks, szGroup);
    const bool bStalls = f.nStalls == 0;
    bAll = bAll && bStalls;
    std::printf("clock stalls (position still > %.0f ms while playing, no command near): %d%s\n",
                kStallMs, f.nStalls, bStalls ? szMet : szMissed);
    if (f.nStalls > 0) {
        std::printf("  longest %.0f ms\n", f.dLongestStallMs);
        for (const std::string& strNote : f.stallNotes) {
            std::printf("  %s\n", strNote.c_str());
        }
    }
    std::printf("position held after a command until audio from the new start was heard:\n");
    for (const auto& [strName, hold] : f.holds) {
        std::printf("  %-15s %4d times, longest %5.0f ms, %d over %.0f ms\n", strName.c_str(),
                    hold.nCount, hold.dLongestMs, hold.nOver, kStallMs);
    }
    std::printf("position jumps not asked for: %d (largest %.1f ms); backwards: %d\n",
                f.nUnexplainedJumps, f.dLongestJumpMs, f.nBackwards);

    const double dP99 = f.LatenessPercentile(0.99);
    // With no packets measured the lateness target counts as missed.
    const bool bLate = f.nLate > 0 && dP99 <= kLatenessTargetMs;
    bAll = bAll && bLate;
    std::printf(
        "packet lateness p99: %.2f ms%s (p50 %.2f, p99.9 %.2f, max %.1f ms; %llu packets, %llu "
        "skipped by fast forward)\n",
        dP99, bLate ? szMet : szMissed, f.LatenessPercentile(0.5), f.LatenessPercentile(0.999),
        f.dLatestMs, static_cast<unsigned long long>(f.nLate),
        static_cast<unsigned long long>(f.nSkipped));

    return bAll;
}

bool CEveningFigures::PrintSummary(int nTracks, double dSeconds,
                                   const std::string& strServer) const {
    const char* szMet = "  [met]";
    const char* szMissed = "  [MISSED]";
    std::printf("\n== The evening: %d tracks x %.0f s through the default output on %s\n", nTracks,
                dSeconds, strServer.c_str());
    for (const std::string& strFailure : m_failures) {
        std::printf("failure: %s\n", strFailure.c_str());
    }
    // Any recorded failure already makes the whole result false.
    bool bAll = m_failures.empty();

    const char* szGroups[] = {"tracks with the heard audio recorded",
                              "tracks without a recording (as a user plays)"};
    for (size_t i = 0; i < m_clock.size(); ++i) {
        if (m_clock[i].nTracks > 0) {
            // PrintClock is called before the && so each group is printed even after a target was
            // missed.
            bAll = PrintClock(m_clock[i], szGroups[i]) && bAll;
        }
    }
    std::printf(
        "longest call per command (the caller's thread is held; Play/Pause waits %d ms "
        "by design):\n ",
        100);
    for (const auto& [strName, dMs] : m_commandMs) {
        std::printf(" %s %.0f ms;", strName.c_str(), dMs);
    }
    std::printf("\n");

    double dWorst = 0;
    int nHeard = 0;
    for (const auto& [strState, g] : m_gaps) {
        dWorst = std::max(dWorst, g.dWorstMs);
        nHeard += g.nCount;
    }
    // With no burst matched the heard target counts as missed.
    const bool bHeard = nHeard > 0 && dWorst <= kHeardTargetMs;
    bAll = bAll && bHeard;
    std::printf("largest gap between heard audio and picture: %.1f ms over %d bursts%s\n", dWorst,
                nHeard, bHeard ? szMet : szMissed);
    for (const auto& [strState, g] : m_gaps) {
        // Every entry has at least one burst, since entries are made only when a matched burst is
        // counted, so the mean divides by a positive count.
        std::printf("  %-24s %5d bursts, mean %+5.1f ms, worst %5.1f ms\n", strState.c_str(),
                    g.nCount, g.dSum / g.nCount, g.dWorstMs);
    }
    std::printf(
        "  bursts heard with no change drawn near: %d; changes drawn, no burst heard: %d; "
        "capture's own spread up to %.1f ms (%d tracks recorded)\n",
        m_nUnmatchedHeard, m_nUnheardChanges, m_dCaptureSpreadMs, m_nTracksCaptured);

    // Flat: between tracks (the source closed, no recording), the same descriptors and
    // threads and memory within 2 MB, from the end of the first round of kinds (every decoder
    // loaded once) to the last track. While playing, a recording adds its own.
    bool bFlat = true;
    // i = 0 reads the playing triple and i = 3 the between-tracks one.
    for (int i = 0; i < 6; i += 3) {
        const Usage& a = m_usage[static_cast<size_t>(i)];
        const Usage& r = m_usage[static_cast<size_t>(i) + 1];
        const Usage& b = m_usage[static_cast<size_t>(i) + 2];
        // Memory counts as flat when growth from the round to the last track is at most 2048 KB:
        // 50000 KB to 52000 KB passes.
        const bool bThis = r.nDescriptors == b.nDescriptors && r.nThreads == b.nThreads &&
                           b.nRssKb - r.nRssKb <= 2048;
        // Only the between-tracks triple decides the verdict; the playing one is printed for
        // reference.
        if (i == 3) {
            bFlat = bThis;
        }
        std::printf(
            "%-14s first track: %d fds, %d threads, %.1f MB (heap %.1f); after one round of "
            "kinds: %d fds, %d threads, %.1f MB (heap %.1f); last track played: %d fds, %d "
            "threads, "
            "%.1f MB (heap %.1f)%s\n",
            i == 0 ? "playing" : "between tracks", a.nDescriptors, a.nThreads, a.nRssKb / 1024.0,
            a.nHeapKb / 1024.0, r.nDescriptors, r.nThreads, r.nRssKb / 1024.0, r.nHeapKb / 1024.0,
            b.nDescriptors, b.nThreads, b.nRssKb / 1024.0, b.nHeapKb / 1024.0,
            i == 0 ? "" : (bThis ? szMet : szMissed));
    }
    bAll = bAll && bFlat;

    if (m_dDownMs >= 0) {
        std::printf("sound server restart: down %.0f ms; the player back on the server %s%s\n",
                    m_dDownMs,
                    m_bBack ? (std::to_string(static_cast<int>(m_dOutputBackMs)) +
                               " ms after the server started")
                                  .c_str()
                            : "never",
                    m_bBack ? szMet : szMissed);
        bAll = bAll && m_bBack;
    }
    // Printed for information only; it does not affect the result.
    if (m_nNoOutputAtOpen > 0) {
        std::printf("tracks opened without an output: %d\n", m_nNoOutputAtOpen);
    }
    std::printf("%s\n", bAll ? "every target met" : "some targets missed");
    std::fflush(stdout);
    return bAll;
}

}  // namespace evening
