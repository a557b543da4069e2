// CRotation: a karaoke night's singers in round order, each with a queue of songs, and the
// history of the songs sung. Everything lives in the song library's SQLite file and every
// change is one transaction, so a crash loses nothing committed. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/LibraryDb.h"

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

struct RotationOptions {
    // How long a write waits for another program's lock before saying the file is busy.
    int nBusyTimeoutMs = 3000;
    // The clock, in seconds since the epoch (tests give their own).
    std::function<int64_t()> clock;
    // Counted for a song whose length cannot be told.
    int64_t nDefaultSongMs = 4 * 60 * 1000;
};

inline constexpr int kMaxKey = 12;  // semitones either way

class CRotation {
public:
    // Opens the rotation in the song library at strPath, making its tables when absent.
    // Null, with the reason in strError, when the file cannot be used.
    static std::unique_ptr<CRotation> Open(const std::string& strPath,
                                           const RotationOptions& options, std::string& strError);
    ~CRotation();

    // Singers, in the host's list; a round goes down it once, one song per singer, those
    // away skipped in their place. A new singer joins at the bottom (the end of the round);
    // pNotice gets what was changed in the name, if anything. MoveSinger places a singer at
    // an index of the list (above the round's marker: their turn this round is over);
    // MoveToNext makes them the next to sing.
    int64_t AddSinger(std::string_view name, std::string* pNotice = nullptr);
    void RenameSinger(int64_t nSinger, std::string_view name, std::string* pNotice = nullptr);
    void RemoveSinger(int64_t nSinger);
    void MoveSinger(int64_t nSinger, size_t nIndex);
    void MoveToNext(int64_t nSinger);
    void SetAway(int64_t nSinger, bool bAway);
    std::vector<Singer> Singers();

    // A singer's queue, in the order they sing it.
    int64_t AddSong(int64_t nSinger, const SongRequest& request);
    void RemoveSong(int64_t nSong);
    void MoveSong(int64_t nSong, size_t nIndex);
    void SetKey(int64_t nSong, int nKey);
    std::vector<QueuedSong> Queue(int64_t nSinger);

    // The turns to come, one song per singer per round, away singers skipped (in place).
    std::optional<Turn> NextUp();
    std::vector<Turn> NextTurns(size_t nCount);

    // The next turn's song becomes the one being sung (out of the queue, into the history,
    // its singer to the end of the round). While one is being sung, that one is returned
    // and nothing changes; nullopt when nobody can sing.
    std::optional<Performance> StartNext();
    // The song being sung, if any.
    std::optional<Performance> Current();
    // Ends the song started as nPerformance: true when this call wrote its end, false when
    // it had ended already (a second click, a second signal).
    bool Finish(int64_t nPerformance, EOutcome outcome);
    // Every song started since nSince (seconds since the epoch), oldest first.
    std::vector<Performance> History(int64_t nSince = 0);

    // Waits for every singer, in list order; nCurrentLeftMs is what remains of the song
    // being sung.
    std::vector<SingerWait> Waits(int64_t nCurrentLeftMs = 0);
    // Queued songs whose file is gone, in the order of the turns to come.
    std::vector<MissingSong> MissingSongs();

    library::CSqlite& Db();

private:
    struct Impl;
    explicit CRotation(std::unique_ptr<Impl> pImpl);
    std::unique_ptr<Impl> m_pImpl;
};

const char* OutcomeText(EOutcome outcome);
std::optional<EOutcome> OutcomeFromText(std::string_view text);

}  // namespace host
