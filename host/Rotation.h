// CRotation: a karaoke night's singers in the host's list, each with a queue of songs, the
// round's marker, and the history of the songs sung. Everything lives in the song library's SQLite
// file and every change is one transaction, so a crash loses nothing committed. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/RotationTypes.h"

namespace host {

class CRotationStore;

struct RotationOptions {
    // How long a write waits for another program's lock before saying the file is busy.
    int nBusyTimeoutMs = 3000;
    // The clock, in seconds since the epoch (tests give their own).
    std::function<int64_t()> clock;
    // Counted for a song whose length cannot be told.
    int64_t nDefaultSongMs = 4 * 60 * 1000;
};

// One thread at a time uses a CRotation (it holds one SQLite connection); other programs
// and other CRotations may use the same file at once. Every call but Open throws a
// RotationError when it cannot be done, and then has changed nothing.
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
    // the round's marker past its singer). While one is being sung, that one is returned
    // and nothing changes; nullopt when nobody can sing.
    std::optional<Performance> StartNext();
    // The song being sung, if any.
    std::optional<Performance> Current();
    // Ends the song started as nPerformance: true when this call wrote its end, false when
    // it had ended already (a second click, a second signal).
    bool Finish(int64_t nPerformance, EOutcome outcome);
    // Takes a song out of its queue into the history as skipped (a missing file the host
    // agreed to pass over); the singer keeps their turn for their next song.
    void SkipSong(int64_t nSong);
    // Every song started since nSince (seconds since the epoch), oldest first.
    std::vector<Performance> History(int64_t nSince = 0);

    // Waits for every singer, in list order; nCurrentLeftMs is what remains of the song
    // being sung.
    std::vector<SingerWait> Waits(int64_t nCurrentLeftMs = 0);
    // Queued songs whose file is gone, in the order of the turns to come (away singers'
    // too, as if back). It looks at the files: not a call for the UI thread.
    std::vector<MissingSong> MissingSongs();

private:
    // Moves the turn's song from its queue into the history: being sung, or ended so.
    void IntoHistory(const Turn& turn, std::optional<EOutcome> ended);

    explicit CRotation(std::unique_ptr<CRotationStore> pStore);
    std::unique_ptr<CRotationStore> m_pStore;
};

}  // namespace host
