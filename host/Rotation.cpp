// The rotation on SQLite. Each public call is one transaction (writes take the lock at
// once, reads see one snapshot), and SQLite's own errors become RotationErrors in words.
#include "host/Rotation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include <sqlite3.h>

#include "host/RotationSchema.h"
#include "host/SingerName.h"
#include "host/TrackLength.h"

namespace fs = std::filesystem;
using library::CSqlite;
using library::CStatement;
using library::SqliteError;

namespace host {

namespace {

int64_t SystemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A consistent view for reads made of several queries.
class CReadSnapshot {
public:
    explicit CReadSnapshot(CSqlite& db) : m_db(db) { m_db.Exec("BEGIN"); }
    ~CReadSnapshot() {
        try {
            m_db.Exec("COMMIT");
        } catch (const SqliteError&) {
            // A read has nothing to keep; the next BEGIN starts afresh.
        }
    }
    CReadSnapshot(const CReadSnapshot&) = delete;
    CReadSnapshot& operator=(const CReadSnapshot&) = delete;

private:
    CSqlite& m_db;
};

const char kSongColumns[] =
    "id, singer_id, track_id, path, artist, title, key_shift, length_ms FROM rotation_queue ";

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

// Everyone in list order with their queues, read in one go; nCursor is the index of the
// first singer who has not had their turn this round (the size: the round is over).
struct Round {
    std::vector<Singer> singers;
    std::vector<std::vector<QueuedSong>> queues;  // by index in singers
    size_t nCursor = 0;
};

// The turns: the rest of this round from the cursor, then whole rounds from the top, each
// giving every singer present their next song. bCountAway: away singers as if back.
std::vector<Turn> PlanTurns(const Round& round, size_t nCount, bool bCountAway) {
    std::vector<Turn> turns;
    std::vector<size_t> used(round.singers.size(), 0);
    const auto pass = [&](size_t nFrom) {
        bool bAny = false;
        for (size_t i = nFrom; i < round.singers.size() && turns.size() < nCount; ++i) {
            if ((round.singers[i].bAway && !bCountAway) || used[i] >= round.queues[i].size()) {
                continue;
            }
            bAny = true;
            turns.push_back({round.singers[i], round.queues[i][used[i]++]});
        }
        return bAny;
    };
    pass(round.nCursor);
    while (turns.size() < nCount && pass(0)) {
    }
    return turns;
}

void Require(bool bHolds, ERotationProblem problem, const std::string& strWhat) {
    if (!bHolds) {
        throw RotationError(problem, strWhat);
    }
}

}  // namespace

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

std::optional<EOutcome> OutcomeFromText(std::string_view text) {
    for (EOutcome outcome : {EOutcome::Sung, EOutcome::Stopped, EOutcome::Skipped}) {
        if (text == OutcomeText(outcome)) {
            return outcome;
        }
    }
    return std::nullopt;
}

struct CRotation::Impl {
    std::unique_ptr<library::CLibraryDb> pLibrary;
    RotationOptions options;

    CSqlite& Db() { return pLibrary->Db(); }
    int64_t Now() const { return options.clock ? options.clock() : SystemClock(); }

    [[noreturn]] void Rethrow(const SqliteError& error, const char* pszDoing) const {
        if (error.Code() == SQLITE_BUSY || error.Code() == SQLITE_LOCKED) {
            throw RotationError(ERotationProblem::Busy,
                                "the song library " + pLibrary->Path() +
                                    " is in use by another program, so " + pszDoing +
                                    " was not done; nothing was changed: try again");
        }
        throw RotationError(ERotationProblem::Database, std::string("cannot ") + pszDoing + " in " +
                                                            pLibrary->Path() + ": " + error.what());
    }

    template <typename Fn>
    auto Write(const char* pszDoing, Fn fn) {
        try {
            library::CTransaction transaction(Db());
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                transaction.Commit();
            } else {
                auto result = fn();
                transaction.Commit();
                return result;
            }
        } catch (const SqliteError& error) {
            Rethrow(error, pszDoing);
        }
    }

    template <typename Fn>
    auto Read(const char* pszDoing, Fn fn) {
        try {
            CReadSnapshot snapshot(Db());
            return fn();
        } catch (const SqliteError& error) {
            Rethrow(error, pszDoing);
        }
    }

    void RequireSinger(int64_t nSinger) {
        CStatement query(Db(), "SELECT 1 FROM rotation_singers WHERE id = ?");
        query.Bind(1, nSinger);
        Require(query.Step(), ERotationProblem::NotFound,
                "no singer " + std::to_string(nSinger) + " in the rotation (removed meanwhile?)");
    }

    int64_t SingerOfSong(int64_t nSong) {
        CStatement query(Db(), "SELECT singer_id FROM rotation_queue WHERE id = ?");
        query.Bind(1, nSong);
        Require(query.Step(), ERotationProblem::NotFound,
                "no song " + std::to_string(nSong) + " in any queue (removed meanwhile?)");
        return query.Int(0);
    }

    std::vector<int64_t> Ids(const char* pszSql, std::optional<int64_t> nBind) {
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

    void Renumber(const char* pszTable, const std::vector<int64_t>& ids) {
        const std::string strSql =
            std::string("UPDATE ") + pszTable + " SET position = ? WHERE id = ?";
        CStatement update(Db(), strSql.c_str());
        for (size_t i = 0; i < ids.size(); ++i) {
            update.Reset();
            update.Bind(1, static_cast<int64_t>(i)).Bind(2, ids[i]);
            update.Step();
        }
    }

    // The singer the round goes on from; 0 when the next round starts at the top.
    int64_t CursorId() {
        CStatement query(Db(), "SELECT value FROM rotation_meta WHERE key = 'cursor'");
        return query.Step() ? query.Int(0) : 0;
    }

    void SetCursorId(int64_t nId) {
        CStatement update(Db(),
                          "INSERT INTO rotation_meta(key, value) VALUES ('cursor', ?) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        update.Bind(1, nId);
        update.Step();
    }

    std::vector<int64_t> SingerIds() {
        return Ids("SELECT id FROM rotation_singers ORDER BY position, id", std::nullopt);
    }

    // The singers before the cursor, who have had their turn this round.
    std::vector<int64_t> DoneThisRound(const std::vector<int64_t>& ids) {
        const int64_t nCursorId = CursorId();
        if (nCursorId == 0) {
            return {};
        }
        const auto it = std::find(ids.begin(), ids.end(), nCursorId);
        return std::vector<int64_t>(ids.begin(), it);
    }

    // After a change of order: the round goes on after the last singer who has had their
    // turn, wherever the change put them.
    void PlaceCursor(const std::vector<int64_t>& ids, const std::vector<int64_t>& done) {
        size_t nAfter = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (std::find(done.begin(), done.end(), ids[i]) != done.end()) {
                nAfter = i + 1;
            }
        }
        // Past the end, the next round starts at the top.
        SetCursorId(nAfter < ids.size() ? ids[nAfter] : 0);
    }

    static void MoveIn(std::vector<int64_t>& ids, int64_t nId, size_t nIndex) {
        ids.erase(std::remove(ids.begin(), ids.end(), nId), ids.end());
        ids.insert(ids.begin() + static_cast<ptrdiff_t>(std::min(nIndex, ids.size())), nId);
    }

    std::string Clean(std::string_view name, std::string* pNotice) {
        CleanName clean = CleanSingerName(name);
        Require(clean.strError.empty(), ERotationProblem::Refused,
                "the singer's name was refused: " + clean.strError);
        if (pNotice != nullptr) {
            *pNotice = clean.strNotice;
        }
        return clean.strName;
    }

    Round ReadRound() {
        Round round;
        CStatement singers(Db(),
                           "SELECT id, name, away FROM rotation_singers ORDER BY position, id");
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
        for (const Singer* pSinger : bySignUp) {
            const int nNth = ++seen[pSinger->strName];
            const_cast<Singer*>(pSinger)->strLabel =
                nNth == 1 ? pSinger->strName : pSinger->strName + " (" + std::to_string(nNth) + ")";
        }
        round.queues.resize(round.singers.size());
        CStatement songs(
            Db(),
            (std::string("SELECT ") + kSongColumns + "ORDER BY singer_id, position, id").c_str());
        while (songs.Step()) {
            QueuedSong song = ReadSong(songs);
            const auto it = index.find(song.nSingerId);
            if (it != index.end()) {
                round.queues[it->second].push_back(std::move(song));
            }
        }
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

    std::optional<Performance> ReadCurrent() {
        CStatement query(Db(),
                         (std::string(kPerformanceColumns) + "WHERE ended_at IS NULL").c_str());
        if (!query.Step()) {
            return std::nullopt;
        }
        return ReadPerformance(query);
    }

    void EnsureSchema() {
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
            const int64_t nVersion = version.Step() ? version.Int(0) : 0;
            Require(nVersion >= 1 && nVersion <= kRotationSchemaVersion, ERotationProblem::Database,
                    "the rotation in " + pLibrary->Path() + " has schema " +
                        std::to_string(nVersion) + ", this program knows up to " +
                        std::to_string(kRotationSchemaVersion) + "; it was left untouched");
        }
        transaction.Commit();
    }
};

CRotation::CRotation(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}
CRotation::~CRotation() = default;

library::CSqlite& CRotation::Db() {
    return m_pImpl->Db();
}

std::unique_ptr<CRotation> CRotation::Open(const std::string& strPath,
                                           const RotationOptions& options, std::string& strError) {
    library::OpenResult opened = library::CLibraryDb::Open(strPath);
    if (!opened.pLibrary) {
        strError = opened.strMessage;
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>();
    pImpl->pLibrary = std::move(opened.pLibrary);
    pImpl->options = options;
    sqlite3_busy_timeout(pImpl->Db().Get(), options.nBusyTimeoutMs);
    try {
        pImpl->EnsureSchema();
    } catch (const SqliteError& error) {
        try {
            pImpl->Rethrow(error, "set up the rotation");
        } catch (const RotationError& rotationError) {
            strError = rotationError.what();
        }
        return nullptr;
    } catch (const RotationError& error) {
        strError = error.what();
        return nullptr;
    }
    return std::unique_ptr<CRotation>(new CRotation(std::move(pImpl)));
}

int64_t CRotation::AddSinger(std::string_view name, std::string* pNotice) {
    const std::string strName = m_pImpl->Clean(name, pNotice);
    return m_pImpl->Write("adding a singer", [&] {
        CStatement insert(m_pImpl->Db(),
                          "INSERT INTO rotation_singers(name, position, added_at) VALUES "
                          "(?, (SELECT coalesce(max(position), -1) + 1 FROM rotation_singers), ?)");
        insert.Bind(1, strName).Bind(2, m_pImpl->Now());
        insert.Step();
        return m_pImpl->Db().LastInsertId();
    });
}

void CRotation::RenameSinger(int64_t nSinger, std::string_view name, std::string* pNotice) {
    const std::string strName = m_pImpl->Clean(name, pNotice);
    m_pImpl->Write("renaming a singer", [&] {
        m_pImpl->RequireSinger(nSinger);
        CStatement update(m_pImpl->Db(), "UPDATE rotation_singers SET name = ? WHERE id = ?");
        update.Bind(1, strName).Bind(2, nSinger);
        update.Step();
    });
}

void CRotation::RemoveSinger(int64_t nSinger) {
    m_pImpl->Write("removing a singer", [&] {
        m_pImpl->RequireSinger(nSinger);
        std::vector<int64_t> ids = m_pImpl->SingerIds();
        std::vector<int64_t> done = m_pImpl->DoneThisRound(ids);
        std::erase(ids, nSinger);
        std::erase(done, nSinger);
        CStatement remove(m_pImpl->Db(), "DELETE FROM rotation_singers WHERE id = ?");
        remove.Bind(1, nSinger);
        remove.Step();
        m_pImpl->PlaceCursor(ids, done);
    });
}

void CRotation::MoveSinger(int64_t nSinger, size_t nIndex) {
    m_pImpl->Write("moving a singer", [&] {
        m_pImpl->RequireSinger(nSinger);
        std::vector<int64_t> ids = m_pImpl->SingerIds();
        std::vector<int64_t> done = m_pImpl->DoneThisRound(ids);
        std::erase(done, nSinger);
        Impl::MoveIn(ids, nSinger, nIndex);
        m_pImpl->Renumber("rotation_singers", ids);
        m_pImpl->PlaceCursor(ids, done);
    });
}

void CRotation::MoveToNext(int64_t nSinger) {
    m_pImpl->Write("moving a singer to next", [&] {
        m_pImpl->RequireSinger(nSinger);
        std::vector<int64_t> ids = m_pImpl->SingerIds();
        std::vector<int64_t> done = m_pImpl->DoneThisRound(ids);
        std::erase(done, nSinger);
        // Right after those who have had their turn: the round goes on with them.
        Impl::MoveIn(ids, nSinger, done.size());
        m_pImpl->Renumber("rotation_singers", ids);
        m_pImpl->SetCursorId(nSinger);
    });
}

void CRotation::SetAway(int64_t nSinger, bool bAway) {
    m_pImpl->Write(bAway ? "marking a singer away" : "marking a singer back", [&] {
        m_pImpl->RequireSinger(nSinger);
        CStatement update(m_pImpl->Db(), "UPDATE rotation_singers SET away = ? WHERE id = ?");
        update.Bind(1, int64_t{bAway ? 1 : 0}).Bind(2, nSinger);
        update.Step();
    });
}

std::vector<Singer> CRotation::Singers() {
    return m_pImpl->Read("reading the singers", [&] { return m_pImpl->ReadRound().singers; });
}

int64_t CRotation::AddSong(int64_t nSinger, const SongRequest& request) {
    Require(request.nKey >= -kMaxKey && request.nKey <= kMaxKey, ERotationProblem::Refused,
            "a key of " + std::to_string(request.nKey) + " semitones is out of range (" +
                std::to_string(-kMaxKey) + " to +" + std::to_string(kMaxKey) + ")");
    Require(request.nTrackId || !request.strPath.empty(), ERotationProblem::Refused,
            "a song to queue needs a library track or a file");
    return m_pImpl->Write("queueing a song", [&] {
        m_pImpl->RequireSinger(nSinger);
        std::string strPath = request.strPath;
        std::string strArtist;
        std::string strTitle;
        if (request.nTrackId) {
            CStatement track(m_pImpl->Db(), "SELECT path, artist, title FROM tracks WHERE id = ?");
            track.Bind(1, *request.nTrackId);
            Require(track.Step(), ERotationProblem::NotFound,
                    "no track " + std::to_string(*request.nTrackId) + " in the song library");
            strPath = track.Text(0);
            strArtist = track.Text(1);
            strTitle = track.Text(2);
        } else {
            strTitle = fs::path(strPath).stem().string();
        }
        CStatement insert(
            m_pImpl->Db(),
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
        if (const auto nLength = TrackLengthMs(strPath)) {
            insert.Bind(7, *nLength);
        } else {
            insert.BindNull(7);
        }
        insert.Step();
        return m_pImpl->Db().LastInsertId();
    });
}

void CRotation::RemoveSong(int64_t nSong) {
    m_pImpl->Write("removing a song", [&] {
        m_pImpl->SingerOfSong(nSong);
        CStatement remove(m_pImpl->Db(), "DELETE FROM rotation_queue WHERE id = ?");
        remove.Bind(1, nSong);
        remove.Step();
    });
}

void CRotation::MoveSong(int64_t nSong, size_t nIndex) {
    m_pImpl->Write("moving a song", [&] {
        const int64_t nSinger = m_pImpl->SingerOfSong(nSong);
        std::vector<int64_t> ids = m_pImpl->Ids(
            "SELECT id FROM rotation_queue WHERE singer_id = ? ORDER BY position, id", nSinger);
        Impl::MoveIn(ids, nSong, nIndex);
        m_pImpl->Renumber("rotation_queue", ids);
    });
}

void CRotation::SetKey(int64_t nSong, int nKey) {
    Require(nKey >= -kMaxKey && nKey <= kMaxKey, ERotationProblem::Refused,
            "a key of " + std::to_string(nKey) + " semitones is out of range (" +
                std::to_string(-kMaxKey) + " to +" + std::to_string(kMaxKey) + ")");
    m_pImpl->Write("changing a song's key", [&] {
        m_pImpl->SingerOfSong(nSong);
        CStatement update(m_pImpl->Db(), "UPDATE rotation_queue SET key_shift = ? WHERE id = ?");
        update.Bind(1, int64_t{nKey}).Bind(2, nSong);
        update.Step();
    });
}

std::vector<QueuedSong> CRotation::Queue(int64_t nSinger) {
    return m_pImpl->Read("reading a queue", [&] {
        CStatement query(m_pImpl->Db(), (std::string("SELECT ") + kSongColumns +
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
    return m_pImpl->Read("reading the rotation",
                         [&] { return PlanTurns(m_pImpl->ReadRound(), nCount, false); });
}

std::optional<Performance> CRotation::StartNext() {
    return m_pImpl->Write("starting the next song", [&]() -> std::optional<Performance> {
        if (auto current = m_pImpl->ReadCurrent()) {
            return current;
        }
        const std::vector<Turn> turns = PlanTurns(m_pImpl->ReadRound(), 1, false);
        if (turns.empty()) {
            return std::nullopt;
        }
        const Turn& turn = turns.front();
        CSqlite& db = m_pImpl->Db();
        CStatement insert(db,
                          "INSERT INTO rotation_history(singer_id, singer_name, track_id, path, "
                          "artist, title, key_shift, started_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(1, turn.singer.nId).Bind(2, turn.singer.strLabel);
        if (turn.song.nTrackId) {
            insert.Bind(3, *turn.song.nTrackId);
        } else {
            insert.BindNull(3);
        }
        insert.Bind(4, turn.song.strPath).Bind(5, turn.song.strArtist).Bind(6, turn.song.strTitle);
        insert.Bind(7, int64_t{turn.song.nKey}).Bind(8, m_pImpl->Now());
        insert.Step();
        CStatement remove(db, "DELETE FROM rotation_queue WHERE id = ?");
        remove.Bind(1, turn.song.nId);
        remove.Step();
        const std::vector<int64_t> ids = m_pImpl->SingerIds();
        const auto it = std::find(ids.begin(), ids.end(), turn.singer.nId);
        m_pImpl->SetCursorId(it != ids.end() && it + 1 != ids.end() ? *(it + 1) : 0);
        return m_pImpl->ReadCurrent();
    });
}

std::optional<Performance> CRotation::Current() {
    return m_pImpl->Read("reading the song being sung", [&] { return m_pImpl->ReadCurrent(); });
}

bool CRotation::Finish(int64_t nPerformance, EOutcome outcome) {
    return m_pImpl->Write("ending the song", [&] {
        CSqlite& db = m_pImpl->Db();
        CStatement exists(db, "SELECT 1 FROM rotation_history WHERE id = ?");
        exists.Bind(1, nPerformance);
        Require(exists.Step(), ERotationProblem::NotFound,
                "no song " + std::to_string(nPerformance) + " was started");
        CStatement update(db,
                          "UPDATE rotation_history SET ended_at = ?, outcome = ? "
                          "WHERE id = ? AND ended_at IS NULL");
        update.Bind(1, m_pImpl->Now()).Bind(2, OutcomeText(outcome)).Bind(3, nPerformance);
        update.Step();
        return db.Changes() == 1;
    });
}

std::vector<Performance> CRotation::History(int64_t nSince) {
    return m_pImpl->Read("reading the history", [&] {
        CStatement query(
            m_pImpl->Db(),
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
    const Round round = m_pImpl->Read("reading the rotation", [&] { return m_pImpl->ReadRound(); });
    // A singer waits for the turns planned before their first one.
    const std::vector<Turn> turns = PlanTurns(round, round.singers.size(), false);
    std::map<int64_t, std::pair<int64_t, bool>> firstTurn;
    int64_t nAhead = std::max<int64_t>(nCurrentLeftMs, 0);
    bool bGuessed = false;
    for (const Turn& turn : turns) {
        firstTurn.emplace(turn.singer.nId, std::make_pair(nAhead, bGuessed));
        nAhead += turn.song.nLengthMs.value_or(m_pImpl->options.nDefaultSongMs);
        bGuessed = bGuessed || !turn.song.nLengthMs;
    }
    std::vector<SingerWait> waits;
    for (const Singer& singer : round.singers) {
        SingerWait wait;
        wait.singer = singer;
        const auto it = firstTurn.find(singer.nId);
        if (it != firstTurn.end()) {
            wait.bWaiting = true;
            wait.nWaitMs = it->second.first;
            wait.bLengthGuessed = it->second.second;
        }
        waits.push_back(std::move(wait));
    }
    return waits;
}

std::vector<MissingSong> CRotation::MissingSongs() {
    const Round round = m_pImpl->Read("reading the rotation", [&] { return m_pImpl->ReadRound(); });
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
        if (!fs::exists(turn.song.strPath, ec)) {
            missing.push_back({turn, nPresentAhead});
        }
        if (!turn.singer.bAway) {
            ++nPresentAhead;
        }
    }
    return missing;
}

}  // namespace host
