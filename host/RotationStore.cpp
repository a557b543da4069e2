// The rotation's reads and writes of the file, under the transactions of CRotation.
#include "host/RotationStore.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <sqlite3.h>

#include "host/RotationSchema.h"
#include "host/SingerName.h"

using library::CSqlite;
using library::CStatement;
using library::SqliteError;

namespace host {

namespace {

// Whole seconds since the epoch from the system clock; Now falls back to it only when the options
// carry no clock.
int64_t SystemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// No leading SELECT and a trailing space: callers put "SELECT " before it and a clause such as
// ORDER BY straight after it. ReadSong reads these columns by position, so the two must change
// together.
const char kSongColumns[] =
    "id, singer_id, track_id, path, artist, title, key_shift, length_ms FROM rotation_queue ";

// track_id and length_ms may be NULL in the table, so each is set only when present and is
// otherwise left as an empty optional.
QueuedSong ReadSong(const CStatement& row) {
    QueuedSong song;
    song.nId = row.Int(0);
    song.nSingerId = row.Int(1);
    if (!row.IsNull(2)) {
        song.nTrackId = row.Int(2);
    }
    song.strPath = row.Text(3);
    song.strArtist = row.Text(4);
    song.strTitle = row.Text(5);
    song.nKey = static_cast<int>(row.Int(6));
    if (!row.IsNull(7)) {
        song.nLengthMs = row.Int(7);
    }
    return song;
}

const char kPerformanceColumns[] =
    "SELECT id, singer_id, singer_name, track_id, path, artist, title, key_shift, started_at, "
    "ended_at, outcome FROM rotation_history ";

// Column indexes follow kPerformanceColumns. ended_at is NULL while the song is being sung, and
// nEndedAt then stays empty. An outcome word that OutcomeFromText does not know also leaves
// outcome empty.
Performance ReadPerformance(const CStatement& row) {
    Performance done;
    done.nId = row.Int(0);
    done.nSingerId = row.Int(1);
    done.strSingerName = row.Text(2);
    if (!row.IsNull(3)) {
        done.nTrackId = row.Int(3);
    }
    done.strPath = row.Text(4);
    done.strArtist = row.Text(5);
    done.strTitle = row.Text(6);
    done.nKey = static_cast<int>(row.Int(7));
    done.nStartedAt = row.Int(8);
    if (!row.IsNull(9)) {
        done.nEndedAt = row.Int(9);
    }
    if (!row.IsNull(10)) {
        done.outcome = OutcomeFromText(row.Text(10));
    }
    return done;
}

void Require(bool bHolds, ERotationProblem problem, const std::string& strWhat) {
    if (!bHolds) {
        throw RotationError(problem, strWhat);
    }
}

// These are the words written to rotation_history.outcome. OutcomeFromText matches against these
// same words, so renaming one makes rows already stored read back with no outcome. The return
// after the switch covers a value outside the three enumerators.
const char* OutcomeText(EOutcome outcome) {
    switch (outcome) {
        case EOutcome::Sung:
            return "sung";
        case EOutcome::Stopped:
            return "stopped";
        case EOutcome::Skipped:
            return "skipped";
    }
    return "sung";
}

// Tries each enumerator's word in turn, so the stored text is defined only in OutcomeText; a NULL
// column never reaches here.
std::optional<EOutcome> OutcomeFromText(std::string_view text) {
    for (EOutcome outcome : {EOutcome::Sung, EOutcome::Stopped, EOutcome::Skipped}) {
        if (text == OutcomeText(outcome)) {
            return outcome;
        }
    }
    return std::nullopt;
}

int64_t CRotationStore::Now() const {
    return options.clock ? options.clock() : SystemClock();
}

// SQLITE_BUSY and SQLITE_LOCKED become Busy, which tells the host to retry. Any other SQLite error
// becomes Database, carrying SQLite's own message. pszDoing must read well in both sentences; a
// pszDoing of "add a song" gives "cannot add a song in <path>: ...".
void CRotationStore::Rethrow(const SqliteError& error, const char* pszDoing) const {
    if (error.Code() == SQLITE_BUSY || error.Code() == SQLITE_LOCKED) {
        throw RotationError(ERotationProblem::Busy,
                            "the song library " + pLibrary->Path() +
                                " is in use by another program, so " + pszDoing +
                                " was not done; nothing was changed: try again");
    }
    throw RotationError(ERotationProblem::Database, std::string("cannot ") + pszDoing + " in " +
                                                        pLibrary->Path() + ": " + error.what());
}

// Step returns true only when a row came back, so an unknown id throws NotFound.
void CRotationStore::RequireSinger(int64_t nSinger) {
    CStatement query(Db(), "SELECT 1 FROM rotation_singers WHERE id = ?");
    query.Bind(1, nSinger);
    Require(query.Step(), ERotationProblem::NotFound,
            "no singer " + std::to_string(nSinger) + " in the rotation (removed meanwhile?)");
}

// The queue row's owner; throws NotFound when the song is no longer in any queue.
int64_t CRotationStore::SingerOfSong(int64_t nSong) {
    CStatement query(Db(), "SELECT singer_id FROM rotation_queue WHERE id = ?");
    query.Bind(1, nSong);
    Require(query.Step(), ERotationProblem::NotFound,
            "no song " + std::to_string(nSong) + " in any queue (removed meanwhile?)");
    return query.Int(0);
}

// Only parameter 1 is bound, and only when nBind holds a value, so SQL without a placeholder is
// passed nullopt, as SingerIds does.
std::vector<int64_t> CRotationStore::Ids(const char* pszSql, std::optional<int64_t> nBind) {
    CStatement query(Db(), pszSql);
    if (nBind) {
        query.Bind(1, *nBind);
    }
    std::vector<int64_t> ids;
    while (query.Step()) {
        ids.push_back(query.Int(0));
    }
    return ids;
}

// One prepared UPDATE is reused, and Reset before each binding lets it run again. Positions become
// 0..n-1 in the order of ids: ids {9, 4, 7} get positions 0, 1, 2. Rows not in ids keep their old
// positions. pszTable is put into the SQL text as is.
void CRotationStore::Renumber(const char* pszTable, const std::vector<int64_t>& ids) {
    const std::string strSql = std::string("UPDATE ") + pszTable + " SET position = ? WHERE id = ?";
    CStatement update(Db(), strSql.c_str());
    for (size_t i = 0; i < ids.size(); ++i) {
        update.Reset();
        update.Bind(1, static_cast<int64_t>(i)).Bind(2, ids[i]);
        update.Step();
    }
}

// A missing 'cursor' row reads as 0, the same as a cursor at the top of the list.
int64_t CRotationStore::CursorId() {
    CStatement query(Db(), "SELECT value FROM rotation_meta WHERE key = 'cursor'");
    return query.Step() ? query.Int(0) : 0;
}

// Upsert: the first call inserts the 'cursor' row, and later calls overwrite its value.
void CRotationStore::SetCursorId(int64_t nId) {
    CStatement update(Db(),
                      "INSERT INTO rotation_meta(key, value) VALUES ('cursor', ?) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    update.Bind(1, nId);
    update.Step();
}

std::vector<int64_t> CRotationStore::SingerIds() {
    return Ids("SELECT id FROM rotation_singers ORDER BY position, id", std::nullopt);
}

// Returns the ids before the cursor's singer. With cursor 0 nobody is done. With a cursor id not
// found in ids, find returns end and every id counts as done. For example, ids {5, 2, 8} with
// cursor 8 give {5, 2}.
std::vector<int64_t> CRotationStore::DoneThisRound(const std::vector<int64_t>& ids) {
    const int64_t nCursorId = CursorId();
    if (nCursorId == 0) {
        return {};
    }
    const auto it = std::find(ids.begin(), ids.end(), nCursorId);
    return std::vector<int64_t>(ids.begin(), it);
}

void CRotationStore::PlaceCursor(const std::vector<int64_t>& ids,
                                 const std::vector<int64_t>& done) {
    SetCursorId(CursorAfter(ids, done));
}

// pNotice is overwritten whenever it is given, and gets an empty string when CleanSingerName
// changed nothing, so a caller's earlier text does not survive.
std::string CRotationStore::Clean(std::string_view name, std::string* pNotice) {
    CleanName clean = CleanSingerName(name);
    Require(clean.strError.empty(), ERotationProblem::Refused,
            "the singer's name was refused: " + clean.strError);
    if (pNotice != nullptr) {
        *pNotice = clean.strNotice;
    }
    return clean.strName;
}

// Builds the Round that PlanTurns and PlanWaits work from, within the caller's snapshot or
// transaction. Singers come in list order (by position, then by id on ties). index maps each id to
// its slot, so the songs, read in one query, land in the right queue.
Round CRotationStore::ReadRound() {
    Round round;
    CStatement singers(Db(), "SELECT id, name, away FROM rotation_singers ORDER BY position, id");
    std::map<int64_t, size_t> index;
    std::map<std::string, int> seen;
    while (singers.Step()) {
        Singer singer;
        singer.nId = singers.Int(0);
        singer.strName = singers.Text(1);
        singer.bAway = singers.Int(2) != 0;
        index[singer.nId] = round.singers.size();
        round.singers.push_back(std::move(singer));
    }
    // Same names are numbered in the order they signed up, whatever the round order.
    std::vector<const Singer*> bySignUp;
    for (const Singer& singer : round.singers) {
        bySignUp.push_back(&singer);
    }
    std::sort(bySignUp.begin(), bySignUp.end(),
              [](const Singer* a, const Singer* b) { return a->nId < b->nId; });
    // The pointers stay valid because round.singers is not resized after this point, and
    // const_cast is allowed because the Singers themselves are not const. For example, two singers
    // named "Ann" with ids 3 and 7, listed 7 then 3: id 3 is labelled "Ann" and id 7 "Ann (2)".
    for (const Singer* pSinger : bySignUp) {
        const int nNth = ++seen[pSinger->strName];
        const_cast<Singer*>(pSinger)->strLabel =
            nNth == 1 ? pSinger->strName : pSinger->strName + " (" + std::to_string(nNth) + ")";
    }
    round.queues.resize(round.singers.size());
    CStatement songs(
        Db(), (std::string("SELECT ") + kSongColumns + "ORDER BY singer_id, position, id").c_str());
    while (songs.Step()) {
        QueuedSong song = ReadSong(songs);
        const auto it = index.find(song.nSingerId);
        // A song whose singer_id matches no singer read is left out of every queue.
        if (it != index.end()) {
            round.queues[it->second].push_back(std::move(song));
        }
    }
    // nCursor starts at the end of the list and moves to the cursor singer's index when that
    // singer is found. A cursor naming no listed singer therefore leaves it at the end, marking
    // everyone done. Cursor 0 always means index 0.
    const int64_t nCursorId = CursorId();
    round.nCursor = round.singers.size();
    for (size_t i = 0; i < round.singers.size(); ++i) {
        round.singers[i].nQueued = round.queues[i].size();
        if (round.singers[i].nId == nCursorId) {
            round.nCursor = i;
        }
    }
    if (nCursorId == 0) {
        round.nCursor = 0;
    }
    for (size_t i = 0; i < round.nCursor; ++i) {
        round.singers[i].bDoneThisRound = true;
    }
    return round;
}

// At most one row can match, because rotation_one_singing is a unique index over the rows with
// ended_at NULL.
std::optional<Performance> CRotationStore::ReadCurrent() {
    CStatement query(Db(), (std::string(kPerformanceColumns) + "WHERE ended_at IS NULL").c_str());
    if (!query.Step()) {
        return std::nullopt;
    }
    return ReadPerformance(query);
}

// The existence check, the creation and the schema row share one transaction, so the tables and
// their version are committed together or not at all.
void CRotationStore::EnsureSchema() {
    library::CTransaction transaction(Db());
    CStatement exists(Db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'rotation_meta'");
    exists.Step();
    if (exists.Int(0) == 0) {
        Db().Exec(kRotationSchema);
        CStatement version(Db(), "INSERT INTO rotation_meta(key, value) VALUES ('schema', ?)");
        version.Bind(1, int64_t{kRotationSchemaVersion});
        version.Step();
    } else {
        CStatement version(Db(), "SELECT value FROM rotation_meta WHERE key = 'schema'");
        // A missing 'schema' row reads as 0 and is refused like any version outside
        // 1..kRotationSchemaVersion; Require throws before Commit is reached.
        const int64_t nVersion = version.Step() ? version.Int(0) : 0;
        Require(nVersion >= 1 && nVersion <= kRotationSchemaVersion, ERotationProblem::Database,
                "the rotation in " + pLibrary->Path() + " has schema " + std::to_string(nVersion) +
                    ", this program knows up to " + std::to_string(kRotationSchemaVersion) +
                    "; it was left untouched");
    }
    transaction.Commit();
}

}  // namespace host
