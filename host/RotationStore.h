// CRotationStore: the rotation's hold on the song library's file. A write runs in one
// transaction taken at once (BEGIN IMMEDIATE), a read in one snapshot; SQLite's errors come
// out as RotationErrors in words, a busy file as Busy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/Rotation.h"
#include "host/RoundPlan.h"
#include "library/LibraryDb.h"
#include "library/Sqlite.h"

namespace host {

// A consistent view for reads made of several queries.
class CReadSnapshot {
public:
    explicit CReadSnapshot(library::CSqlite& db) : m_db(db) { m_db.Exec("BEGIN"); }
    ~CReadSnapshot() {
        try {
            m_db.Exec("COMMIT");
        } catch (const library::SqliteError&) {
            // A read has nothing to keep; the next BEGIN starts afresh.
        }
    }
    CReadSnapshot(const CReadSnapshot&) = delete;
    CReadSnapshot& operator=(const CReadSnapshot&) = delete;

private:
    library::CSqlite& m_db;
};

// Throws a RotationError of that problem unless bHolds.
void Require(bool bHolds, ERotationProblem problem, const std::string& strWhat);

// The columns of a queued song, to follow SELECT, and one row of them read.
extern const char kSongColumns[];
QueuedSong ReadSong(const library::CStatement& row);
// "SELECT <the columns of a song started> FROM rotation_history ", and one row read.
extern const char kPerformanceColumns[];
Performance ReadPerformance(const library::CStatement& row);

class CRotationStore {
public:
    std::unique_ptr<library::CLibraryDb> pLibrary;
    RotationOptions options;

    library::CSqlite& Db() { return pLibrary->Db(); }
    // Seconds since the epoch, from the options' clock when there is one.
    int64_t Now() const;
    [[noreturn]] void Rethrow(const library::SqliteError& error, const char* pszDoing) const;
    // RotationError (NotFound) unless there is such a singer; the song's singer.
    void RequireSinger(int64_t nSinger);
    int64_t SingerOfSong(int64_t nSong);
    // The first column of every row of the query, nBind bound to its parameter.
    std::vector<int64_t> Ids(const char* pszSql, std::optional<int64_t> nBind);
    // Positions 0, 1, 2... in the order of ids.
    void Renumber(const char* pszTable, const std::vector<int64_t>& ids);
    // The singer the round goes on from; 0 when the next round starts at the top.
    int64_t CursorId();
    void SetCursorId(int64_t nId);
    std::vector<int64_t> SingerIds();
    // The singers before the cursor, who have had their turn this round.
    std::vector<int64_t> DoneThisRound(const std::vector<int64_t>& ids);
    // After a change of order: the round goes on after the last singer who has had their
    // turn (CursorAfter).
    void PlaceCursor(const std::vector<int64_t>& ids, const std::vector<int64_t>& done);
    // The cleaned name; RotationError (Refused) with the reason when refused.
    std::string Clean(std::string_view name, std::string* pNotice);
    // Everyone, their queues and the cursor.
    Round ReadRound();
    // The song being sung.
    std::optional<Performance> ReadCurrent();
    // Makes the rotation's tables when absent; refuses a newer rotation schema.
    void EnsureSchema();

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
        } catch (const library::SqliteError& error) {
            Rethrow(error, pszDoing);
        }
    }

    template <typename Fn>
    auto Read(const char* pszDoing, Fn fn) {
        try {
            CReadSnapshot snapshot(Db());
            return fn();
        } catch (const library::SqliteError& error) {
            Rethrow(error, pszDoing);
        }
    }
};

}  // namespace host
