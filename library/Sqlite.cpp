// The SQLite hold: every failure becomes a SqliteError naming what was being done.
#include "library/Sqlite.h"

#include <sqlite3.h>

namespace library {

namespace {

// Long enough for another program's batch of writes; a scan's batches are short.
constexpr int kBusyTimeoutMs = 60000;

}  // namespace

// bReadOnly wins over bCreate, so a read-only open never creates the file. NOMUTEX drops SQLite's
// own locking of the connection and relies on the one-thread-at-a-time rule.
CSqlite::CSqlite(const std::string& strPath, bool bCreate, bool bReadOnly) {
    int nFlags = bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (bCreate && !bReadOnly) {
        nFlags |= SQLITE_OPEN_CREATE;
    }
    nFlags |= SQLITE_OPEN_NOMUTEX;
    const int nCode = sqlite3_open_v2(strPath.c_str(), &m_pDb, nFlags, nullptr);
    // A failed open can still leave a handle that holds the message; it is closed before throwing,
    // and closing a null handle does nothing.
    if (nCode != SQLITE_OK) {
        const std::string strWhat =
            m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nCode);
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        // & 0xff folds an extended result code to its primary code, which is what
        // SqliteError::Code promises.
        throw SqliteError(nCode & 0xff, strWhat);
    }
    // From here on, calls report primary codes. The busy timeout makes a locked database wait up
    // to a minute before SQLITE_BUSY is thrown.
    sqlite3_extended_result_codes(m_pDb, 0);
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
}

CSqlite::~CSqlite() {
    // close_v2 defers the close, rather than failing, while statements of this connection are
    // still unfinalized.
    sqlite3_close_v2(m_pDb);
}

void CSqlite::Exec(const char* pszSql) {
    char* pszError = nullptr;
    const int nCode = sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError);
    if (nCode != SQLITE_OK) {
        // sqlite3_exec allocates its message, so it is freed once copied.
        const std::string strWhat = pszError != nullptr ? pszError : sqlite3_errstr(nCode);
        sqlite3_free(pszError);
        throw SqliteError(nCode & 0xff, strWhat);
    }
}

int64_t CSqlite::LastInsertId() const {
    return sqlite3_last_insert_rowid(m_pDb);
}

int CSqlite::Changes() const {
    return sqlite3_changes(m_pDb);
}

void CSqlite::Throw(int nCode, std::string_view context) const {
    throw SqliteError(nCode & 0xff, std::string(context) + ": " + sqlite3_errmsg(m_pDb));
}

CStatement::CStatement(const CSqlite& db, const char* pszSql) : m_db(db) {
    // Length -1 reads up to the terminator, and only the first statement of the text is prepared.
    // When preparing throws, the destructor does not run.
    const int nCode =
        sqlite3_prepare_v3(db.Get(), pszSql, -1, SQLITE_PREPARE_PERSISTENT, &m_pStmt, nullptr);
    if (nCode != SQLITE_OK) {
        db.Throw(nCode, "preparing a query");
    }
}

CStatement::~CStatement() {
    sqlite3_finalize(m_pStmt);
}

CStatement& CStatement::Bind(int nIndex, int64_t nValue) {
    const int nCode = sqlite3_bind_int64(m_pStmt, nIndex, nValue);
    if (nCode != SQLITE_OK) {
        m_db.Throw(nCode, "binding a value");
    }
    return *this;
}

CStatement& CStatement::Bind(int nIndex, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before Step; SetLoudness
    // relies on this with its stack buffer.
    const int nCode = sqlite3_bind_text64(m_pStmt, nIndex, text.data(), text.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8);
    if (nCode != SQLITE_OK) {
        m_db.Throw(nCode, "binding a value");
    }
    return *this;
}

CStatement& CStatement::BindNull(int nIndex) {
    sqlite3_bind_null(m_pStmt, nIndex);
    return *this;
}

bool CStatement::Step() {
    const int nCode = sqlite3_step(m_pStmt);
    if (nCode == SQLITE_ROW) {
        return true;
    }
    if (nCode == SQLITE_DONE) {
        return false;
    }
    // The statement is reset before throwing, so a failed run is not left half-done.
    sqlite3_reset(m_pStmt);
    m_db.Throw(nCode, "reading or writing the library");
}

void CStatement::Reset() {
    sqlite3_reset(m_pStmt);
    // Clearing the bindings makes every parameter NULL until it is bound again.
    sqlite3_clear_bindings(m_pStmt);
}

int64_t CStatement::Int(int nColumn) const {
    return sqlite3_column_int64(m_pStmt, nColumn);
}

std::string CStatement::Text(int nColumn) const {
    // A NULL column gives a null pointer and so an empty string; IsNull tells the two apart. The
    // byte count is taken after the text and sizes the string, so embedded NULs are kept.
    const auto* pText = sqlite3_column_text(m_pStmt, nColumn);
    return pText != nullptr
               ? std::string(reinterpret_cast<const char*>(pText),
                             static_cast<size_t>(sqlite3_column_bytes(m_pStmt, nColumn)))
               : std::string();
}

bool CStatement::IsNull(int nColumn) const {
    return sqlite3_column_type(m_pStmt, nColumn) == SQLITE_NULL;
}

CTransaction::CTransaction(CSqlite& db) : m_db(db) {
    // IMMEDIATE takes the write lock at once, so any busy wait happens here rather than at the
    // first write.
    m_db.Exec("BEGIN IMMEDIATE");
}

CTransaction::~CTransaction() {
    if (!m_bDone) {
        try {
            m_db.Exec("ROLLBACK");
        } catch (const SqliteError&) {
            // Already rolled back by SQLite itself after the error that brought us here.
        }
    }
}

void CTransaction::Commit() {
    m_db.Exec("COMMIT");
    // Set only after COMMIT succeeds; when COMMIT throws, the destructor still tries ROLLBACK.
    m_bDone = true;
}

}  // namespace library
