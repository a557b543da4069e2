// What the evening measures, track by track, and its summary.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/player/transport/EveningLog.h"

namespace evening {

// The process's resources at one moment.
struct Usage {
    int nDescriptors = 0;
    int nThreads = 0;
    long nRssKb = 0;
    long nHeapKb = 0;  // the allocator's memory in use (one arena: see main)
};
Usage MeasureUsage();

// One track as played: the playback thread's record, the commands given, and the bursts
// heard (when each was heard, with the capture's own uncertainty).
struct TrackRecord {
    int nTrack = 0;
    std::string strKind;
    std::vector<int64_t> changePackets;
    std::vector<CEveningLog::Pass> passes;
    std::vector<CEveningLog::Packet> packets;
    std::vector<Command> commands;
    std::vector<Clock::time_point> heard;  // burst onsets heard
    // When a recording ran (the server's restart ends one and the next starts later).
    std::vector<std::pair<Clock::time_point, Clock::time_point>> captured;
    double dCaptureSpreadMs = 0;
    bool bCaptureAsked = false;  // the track was to be recorded
    bool bCaptured = false;
};

class CEveningFigures {
public:
    // Analyses one track and prints its line.
    void AddTrack(const TrackRecord& track);
    // The first track, the last of the first round of kinds, the last track.
    enum class EWhen { First, RoundEnd, Last };
    void SetUsage(EWhen when, bool bPlaying, const Usage& usage);
    // The restart of the sound server: how long the output was missing, and whether the
    // player came back to the server by itself.
    void SetRestart(double dDownMs, double dOutputBackMs, bool bBack);
    void AddNoOutputAtOpen() { ++m_nNoOutputAtOpen; }
    void AddFailure(const std::string& strWhat) { m_failures.push_back(strWhat); }
    // Prints the summary; true when every target was met.
    bool PrintSummary(int nTracks, double dSeconds, const std::string& strServer) const;

private:
    struct Hold {
        int nCount = 0;
        int nOver = 0;  // over the stall limit
        double dLongestMs = 0;
    };
    struct Gaps {
        int nCount = 0;
        double dWorstMs = 0;  // largest |drawn - heard|
        double dSum = 0;
    };
    static constexpr double kBinMs = 0.01;
    static constexpr size_t kBins = 20000;  // up to 200 ms; above, the overflow bin

    // The clock's figures of one group of tracks.
    struct ClockFigures {
        void AddLateness(double dMs);
        double LatenessPercentile(double dFraction) const;

        int nTracks = 0;
        // Stalls in steady play: the position standing still with no command near.
        int nStalls = 0;
        double dLongestStallMs = 0;
        std::vector<std::string> stallNotes;
        // The position standing still after a command restarted the output, per command.
        std::map<std::string, Hold> holds;
        int nUnexplainedJumps = 0;
        double dLongestJumpMs = 0;
        int nBackwards = 0;
        // Packet lateness, excluding what a fast forward skipped over.
        std::array<uint64_t, kBins + 1> lateness{};
        uint64_t nLate = 0;
        double dLatestMs = 0;
        uint64_t nSkipped = 0;
    };
    // Prints one group's clock figures; true when they meet the targets.
    static bool PrintClock(const ClockFigures& f, const char* szGroup);

    // The tracks played with the heard audio recorded, and those without: the recording
    // changes how the server runs its null output.
    std::array<ClockFigures, 2> m_clock;
    // Drawn against heard, per state of the karaoke effects.
    std::map<std::string, Gaps> m_gaps;
    int m_nUnmatchedHeard = 0;
    int m_nUnheardChanges = 0;
    double m_dCaptureSpreadMs = 0;
    int m_nTracksCaptured = 0;

    std::array<Usage, 6> m_usage{};             // EWhen while playing, then EWhen between tracks
    std::map<std::string, double> m_commandMs;  // the longest call per command
    double m_dDownMs = -1;
    double m_dOutputBackMs = -1;
    bool m_bBack = false;
    int m_nNoOutputAtOpen = 0;
    std::vector<std::string> m_failures;
};

}  // namespace evening
