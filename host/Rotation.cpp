// The rotation's operations: each public call is one transaction of the store.
#include "host/Rotation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "host/RotationStore.h"
#include "host/TrackLength.h"

namespace fs = std::filesystem;
using library::CSqlite;
using library::CStatement;
using library::SqliteError;

namespace host {

CRotation::CRotation(std::unique_ptr<CRotationStore> pStore) : m_pStore(std::move(pStore)) {}
CRotation::~CRotation() = default;

std::unique_ptr<CRotation> CRotation::Open(const std::string& strPath,
                                           const RotationOptions& options, std::string& strError) {
    library::OpenResult opened = library::CLibraryDb::Open(strPath);
    if (!opened.pLibrary) {
        strError = opened.strMessage;
        return nullptr;
    }
    auto pStore = std::make_unique<CRotationStore>();
    pStore->pLibrary = std::move(opened.pLibrary);
    pStore->options = options;
    // sqlite waits up to nBusyTimeoutMs for another connection's lock before it reports busy.
    sqlite3_busy_timeout(pStore->Db().Get(), options.nBusyTimeoutMs);
    try {
        pStore->EnsureSchema();
    } catch (const SqliteError& error) {
        // Rethrow turns the SqliteError into a RotationError, which is caught at once only to take
        // its message.
        try {
            pStore->Rethrow(error, "set up the rotation");
        } catch (const RotationError& rotationError) {
            strError = rotationError.what();
        }
        return nullptr;
    } catch (const RotationError& error) {
        strError = error.what();
        return nullptr;
    }
    return std::unique_ptr<CRotation>(new CRotation(std::move(pStore)));
}

int64_t CRotation::AddSinger(std::string_view name, std::string* pNotice) {
    const std::string strName = m_pStore->Clean(name, pNotice);
    return m_pStore->Write("adding a singer", [&] {
        // The new singer goes to the end: one past the highest position, or 0 for an empty table,
        // because coalesce gives -1.
        CStatement insert(m_pStore->Db(),
                          "INSERT INTO rotation_singers(name, position, added_at) VALUES "
                          "(?, (SELECT coalesce(max(position), -1) + 1 FROM rotation_singers), ?)");
        insert.Bind(1, strName).Bind(2, m_pStore->Now());
        insert.Step();
        return m_pStore->Db().LastInsertId();
    });
}

void CRotation::RenameSinger(int64_t nSinger, std::string_view name, std::string* pNotice) {
    const std::string strName = m_pStore->Clean(name, pNotice);
    m_pStore->Write("renaming a singer", [&] {
        m_pStore->RequireSinger(nSinger);
        CStatement update(m_pStore->Db(), "UPDATE rotation_singers SET name = ? WHERE id = ?");
        update.Bind(1, strName).Bind(2, nSinger);
        update.Step();
    });
}

void CRotation::RemoveSinger(int64_t nSinger) {
    m_pStore->Write("removing a singer", [&] {
        m_pStore->RequireSinger(nSinger);
        // ids and done are read while the singer still exists, then the singer is taken out of
        // both, so PlaceCursor works only with those who remain.
        std::vector<int64_t> ids = m_pStore->SingerIds();
        std::vector<int64_t> done = m_pStore->DoneThisRound(ids);
        std::erase(ids, nSinger);
        std::erase(done, nSinger);
        CStatement remove(m_pStore->Db(), "DELETE FROM rotation_singers WHERE id = ?");
        remove.Bind(1, nSinger);
        remove.Step();
        m_pStore->PlaceCursor(ids, done);
    });
}

void CRotation::MoveSinger(int64_t nSinger, size_t nIndex) {
    m_pStore->Write("moving a singer", [&] {
        m_pStore->RequireSinger(nSinger);
        std::vector<int64_t> ids = m_pStore->SingerIds();
        std::vector<int64_t> done = m_pStore->DoneThisRound(ids);
        // The moved singer leaves done, so after the move they count as not having had their turn
        // this round.
        std::erase(done, nSinger);
        MoveId(ids, nSinger, nIndex);
        m_pStore->Renumber("rotation_singers", ids);
        m_pStore->PlaceCursor(ids, done);
    });
}

void CRotation::MoveToNext(int64_t nSinger) {
    m_pStore->Write("moving a singer to next", [&] {
        m_pStore->RequireSinger(nSinger);
        std::vector<int64_t> ids = m_pStore->SingerIds();
        std::vector<int64_t> done = m_pStore->DoneThisRound(ids);
        std::erase(done, nSinger);
        // Right after those who have had their turn: the round goes on with them.
        MoveId(ids, nSinger, done.size());
        m_pStore->Renumber("rotation_singers", ids);
        // The cursor is put on the moved singer; StartNext likewise leaves the cursor on the
        // singer after the one who sang.
        m_pStore->SetCursorId(nSinger);
    });
}

void CRotation::SetAway(int64_t nSinger, bool bAway) {
    m_pStore->Write(bAway ? "marking a singer away" : "marking a singer back", [&] {
        m_pStore->RequireSinger(nSinger);
        CStatement update(m_pStore->Db(), "UPDATE rotation_singers SET away = ? WHERE id = ?");
        // The flag is stored as the integer 1 or 0.
        update.Bind(1, int64_t{bAway ? 1 : 0}).Bind(2, nSinger);
        update.Step();
    });
}

std::vector<Singer> CRotation::Singers() {
    return m_pStore->Read("reading the singers", [&] { return m_pStore->ReadRound().singers; });
}

int64_t CRotation::AddSong(int64_t nSinger, const SongRequest& request) {
    // Both checks run before any database access, so a refused request touches nothing.
    Require(request.nKey >= -kMaxKey && request.nKey <= kMaxKey, ERotationProblem::Refused,
            "a key of " + std::to_string(request.nKey) + " semitones is out of range (" +
                std::to_string(-kMaxKey) + " to +" + std::to_string(kMaxKey) + ")");
    Require(request.nTrackId || !request.strPath.empty(), ERotationProblem::Refused,
            "a song to queue needs a library track or a file");
    std::string strPath = request.strPath;
    std::string strArtist;
    // Without a library track the title is the file's stem, so /songs/Old Song.mp3 is queued as
    // Old Song.
    std::string strTitle = fs::path(strPath).stem().string();
    const auto readTrack = [&] {
        CStatement track(m_pStore->Db(), "SELECT path, artist, title FROM tracks WHERE id = ?");
        track.Bind(1, *request.nTrackId);
        Require(track.Step(), ERotationProblem::NotFound,
                "no track " + std::to_string(*request.nTrackId) + " in the song library");
        strPath = track.Text(0);
        strArtist = track.Text(1);
        strTitle = track.Text(2);
    };
    if (request.nTrackId) {
        // This first read only learns which file to measure; the write reads the track again.
        m_pStore->Read("looking up a track", readTrack);
    }
    // The files are read before the write lock is taken: a slow drive holds up nobody.
    const std::optional<int64_t> nLength = TrackLengthMs(strPath);
    return m_pStore->Write("queueing a song", [&] {
        m_pStore->RequireSinger(nSinger);
        if (request.nTrackId) {
            readTrack();  // still there, and as it is now
        }
        // ?1 is used twice: the song goes after the last one in this singer's own queue, at
        // position 0 when that queue is empty.
        CStatement insert(
            m_pStore->Db(),
            "INSERT INTO rotation_queue(singer_id, position, track_id, path, artist, "
            "title, key_shift, length_ms) VALUES (?1, (SELECT coalesce(max(position), "
            "-1) + 1 FROM rotation_queue WHERE singer_id = ?1), ?2, ?3, ?4, ?5, ?6, ?7)");
        insert.Bind(1, nSinger);
        if (request.nTrackId) {
            insert.Bind(2, *request.nTrackId);
        } else {
            insert.BindNull(2);
        }
        insert.Bind(3, strPath).Bind(4, strArtist).Bind(5, strTitle).Bind(6, int64_t{request.nKey});
        // A length that could not be read is stored as NULL.
        if (nLength) {
            insert.Bind(7, *nLength);
        } else {
            insert.BindNull(7);
        }
        insert.Step();
        return m_pStore->Db().LastInsertId();
    });
}

void CRotation::RemoveSong(int64_t nSong) {
    m_pStore->Write("removing a song", [&] {
        m_pStore->SingerOfSong(nSong);
        CStatement remove(m_pStore->Db(), "DELETE FROM rotation_queue WHERE id = ?");
        remove.Bind(1, nSong);
        remove.Step();
    });
}

void CRotation::MoveSong(int64_t nSong, size_t nIndex) {
    m_pStore->Write("moving a song", [&] {
        const int64_t nSinger = m_pStore->SingerOfSong(nSong);
        // Only this singer's queue is reordered; songs with equal positions fall back to id order.
        std::vector<int64_t> ids = m_pStore->Ids(
            "SELECT id FROM rotation_queue WHERE singer_id = ? ORDER BY position, id", nSinger);
        MoveId(ids, nSong, nIndex);
        m_pStore->Renumber("rotation_queue", ids);
    });
}

void CRotation::SetKey(int64_t nSong, int nKey) {
    Require(nKey >= -kMaxKey && nKey <= kMaxKey, ERotationProblem::Refused,
            "a key of " + std::to_string(nKey) + " semitones is out of range (" +
                std::to_string(-kMaxKey) + " to +" + std::to_string(kMaxKey) + ")");
    m_pStore->Write("changing a song's key", [&] {
        m_pStore->SingerOfSong(nSong);
        CStatement update(m_pStore->Db(), "UPDATE rotation_queue SET key_shift = ? WHERE id = ?");
        update.Bind(1, int64_t{nKey}).Bind(2, nSong);
        update.Step();
    });
}

std::vector<QueuedSong> CRotation::Queue(int64_t nSinger) {
    return m_pStore->Read("reading a queue", [&] {
        CStatement query(m_pStore->Db(), (std::string("SELECT ") + kSongColumns +
                                          "WHERE singer_id = ? ORDER BY position, id")
                                             .c_str());
        query.Bind(1, nSinger);
        std::vector<QueuedSong> songs;
        while (query.Step()) {
            songs.push_back(ReadSong(query));
        }
        return songs;
    });
}

std::optional<Turn> CRotation::NextUp() {
    std::vector<Turn> turns = NextTurns(1);
    return turns.empty() ? std::nullopt : std::optional<Turn>(std::move(turns.front()));
}

std::vector<Turn> CRotation::NextTurns(size_t nCount) {
    return m_pStore->Read("reading the rotation",
                          [&] { return PlanTurns(m_pStore->ReadRound(), nCount, false); });
}

void CRotation::IntoHistory(const Turn& turn, std::optional<EOutcome> ended) {
    // Not a transaction of its own: SkipSong and StartNext call it inside their Write.
    CSqlite& db = m_pStore->Db();
    CStatement insert(db,
                      "INSERT INTO rotation_history(singer_id, singer_name, track_id, path, "
                      "artist, title, key_shift, started_at, ended_at, outcome) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The singer's label is stored in the row, so the history keeps the name as it was even after
    // a rename or removal.
    insert.Bind(1, turn.singer.nId).Bind(2, turn.singer.strLabel);
    if (turn.song.nTrackId) {
        insert.Bind(3, *turn.song.nTrackId);
    } else {
        insert.BindNull(3);
    }
    insert.Bind(4, turn.song.strPath).Bind(5, turn.song.strArtist).Bind(6, turn.song.strTitle);
    insert.Bind(7, int64_t{turn.song.nKey}).Bind(8, m_pStore->Now());
    // With an outcome, start and end are both the current time; without one the row stays open,
    // with ended_at and outcome NULL.
    if (ended) {
        insert.Bind(9, m_pStore->Now()).Bind(10, OutcomeText(*ended));
    } else {
        insert.BindNull(9).BindNull(10);
    }
    insert.Step();
    // The queue row is deleted in the same write, so the song never sits both in a queue and in
    // the history.
    CStatement remove(db, "DELETE FROM rotation_queue WHERE id = ?");
    remove.Bind(1, turn.song.nId);
    remove.Step();
}

void CRotation::SkipSong(int64_t nSong) {
    m_pStore->Write("skipping a song", [&] {
        // Every singer's queue in the round is searched for the song id.
        const Round round = m_pStore->ReadRound();
        for (size_t i = 0; i < round.singers.size(); ++i) {
            for (const QueuedSong& song : round.queues[i]) {
                if (song.nId == nSong) {
                    IntoHistory({round.singers[i], song}, EOutcome::Skipped);
                    // return leaves only the lambda, so the NotFound below is not reached.
                    return;
                }
            }
        }
        Require(false, ERotationProblem::NotFound,
                "no song " + std::to_string(nSong) + " in any queue (removed meanwhile?)");
    });
}

std::optional<Performance> CRotation::StartNext() {
    return m_pStore->Write("starting the next song", [&]() -> std::optional<Performance> {
        // While ReadCurrent finds a performance, that one is returned and no new turn is taken.
        if (auto current = m_pStore->ReadCurrent()) {
            return current;
        }
        const std::vector<Turn> turns = PlanTurns(m_pStore->ReadRound(), 1, false);
        if (turns.empty()) {
            return std::nullopt;
        }
        const Turn& turn = turns.front();
        // An open history row is written for the turn and its queue row removed.
        IntoHistory(turn, std::nullopt);
        const std::vector<int64_t> ids = m_pStore->SingerIds();
        const auto it = std::find(ids.begin(), ids.end(), turn.singer.nId);
        // The cursor moves to the singer after the one now singing, or 0 when that singer is last
        // or not found. Example: with the order 4, 7, 9, a turn of 7 sets 9, and a turn of 9 sets
        // 0.
        m_pStore->SetCursorId(it != ids.end() && it + 1 != ids.end() ? *(it + 1) : 0);
        return m_pStore->ReadCurrent();
    });
}

std::optional<Performance> CRotation::Current() {
    return m_pStore->Read("reading the song being sung", [&] { return m_pStore->ReadCurrent(); });
}

bool CRotation::Finish(int64_t nPerformance, EOutcome outcome) {
    return m_pStore->Write("ending the song", [&] {
        CSqlite& db = m_pStore->Db();
        CStatement exists(db, "SELECT 1 FROM rotation_history WHERE id = ?");
        exists.Bind(1, nPerformance);
        Require(exists.Step(), ERotationProblem::NotFound,
                "no song " + std::to_string(nPerformance) + " was started");
        // ended_at IS NULL keeps the first end: a later Finish on the same row changes nothing and
        // returns false, while an id never started is NotFound.
        CStatement update(db,
                          "UPDATE rotation_history SET ended_at = ?, outcome = ? "
                          "WHERE id = ? AND ended_at IS NULL");
        update.Bind(1, m_pStore->Now()).Bind(2, OutcomeText(outcome)).Bind(3, nPerformance);
        update.Step();
        return db.Changes() == 1;
    });
}

std::vector<Performance> CRotation::History(int64_t nSince) {
    return m_pStore->Read("reading the history", [&] {
        // Rows started at nSince or later, ordered by id.
        CStatement query(
            m_pStore->Db(),
            (std::string(kPerformanceColumns) + "WHERE started_at >= ? ORDER BY id").c_str());
        query.Bind(1, nSince);
        std::vector<Performance> done;
        while (query.Step()) {
            done.push_back(ReadPerformance(query));
        }
        return done;
    });
}

std::vector<SingerWait> CRotation::Waits(int64_t nCurrentLeftMs) {
    // Only the read runs inside the store; the waits are planned after it, with the options'
    // nDefaultSongMs passed along.
    const Round round =
        m_pStore->Read("reading the rotation", [&] { return m_pStore->ReadRound(); });
    return PlanWaits(round, nCurrentLeftMs, m_pStore->options.nDefaultSongMs);
}

std::vector<MissingSong> CRotation::MissingSongs() {
    const Round round =
        m_pStore->Read("reading the rotation", [&] { return m_pStore->ReadRound(); });
    // nAll, the number of all queued songs, lets PlanTurns list every one of them instead of only
    // the next few.
    size_t nAll = 0;
    for (const auto& queue : round.queues) {
        nAll += queue.size();
    }
    // Away singers counted as if back: their songs are checked before they return.
    const std::vector<Turn> turns = PlanTurns(round, nAll, true);
    std::vector<MissingSong> missing;
    size_t nPresentAhead = 0;
    for (const Turn& turn : turns) {
        std::error_code ec;
        // exists with an error_code returns false on an error as well, so an unreadable path is
        // reported as missing.
        if (!fs::exists(turn.song.strPath, ec)) {
            missing.push_back({turn, nPresentAhead});
        }
        // nPresentAhead counts the turns of present singers before this one, missing or not.
        // Example: a present singer's song, then an away singer's, then a missing file gives that
        // missing song 1.
        if (!turn.singer.bAway) {
            ++nPresentAhead;
        }
    }
    return missing;
}

}  // namespace host
