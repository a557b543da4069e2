// What the rotation deals in: singers, their queued songs, the turns to come, the songs
// sung, and its errors. No Qt, no SQLite.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

enum class ERotationProblem {
    Busy,      // another program holds the database: nothing changed, try again
    Refused,   // the request itself was wrong (a bad name, a key out of range)
    NotFound,  // no such singer or song (removed meanwhile)
    Database,  // the file could not be read or written
};

class RotationError : public std::runtime_error {
public:
    RotationError(ERotationProblem problem, const std::string& strWhat)
        : std::runtime_error(strWhat), m_problem(problem) {}
    ERotationProblem Problem() const { return m_problem; }

private:
    ERotationProblem m_problem;
};

struct Singer {
    int64_t nId = 0;
    std::string strName;
    std::string strLabel;  // the name, with " (2)", " (3)"... for later singers of one name
    bool bAway = false;
    bool bDoneThisRound = false;  // above the round's marker: had (or missed) their turn
    size_t nQueued = 0;
};

struct QueuedSong {
    int64_t nId = 0;
    int64_t nSingerId = 0;
    std::optional<int64_t> nTrackId;  // the library's track, when it came from there
    std::string strPath;
    std::string strArtist;
    std::string strTitle;
    int nKey = 0;                      // semitones
    std::optional<int64_t> nLengthMs;  // when it could be told from the files
};

// A song to queue: a library track (its path and names looked up) or a file's path.
struct SongRequest {
    std::optional<int64_t> nTrackId;
    std::string strPath;
    int nKey = 0;
};

// One turn to come: who, and which of their songs.
struct Turn {
    Singer singer;
    QueuedSong song;
};

enum class EOutcome { Sung, Stopped, Skipped };

struct Performance {
    int64_t nId = 0;
    int64_t nSingerId = 0;
    std::string strSingerName;
    std::optional<int64_t> nTrackId;
    std::string strPath;
    std::string strArtist;
    std::string strTitle;
    int nKey = 0;
    int64_t nStartedAt = 0;           // seconds since the epoch, UTC
    std::optional<int64_t> nEndedAt;  // none while being sung
    std::optional<EOutcome> outcome;
};

struct SingerWait {
    Singer singer;
    int64_t nWaitMs = 0;          // until their next song starts, from the songs before it
    bool bLengthGuessed = false;  // some song before it has no length: a default counted
    bool bWaiting = false;        // false when away or with nothing queued
};

struct MissingSong {
    Turn turn;
    size_t nTurnsAhead = 0;  // 0: theirs is the next turn
};

inline constexpr int kMaxKey = 12;  // semitones either way

const char* OutcomeText(EOutcome outcome);
std::optional<EOutcome> OutcomeFromText(std::string_view text);

}  // namespace host
