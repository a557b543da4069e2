// A thin hold on SQLite: the connection and prepared statements, closed with their owners,
// and errors as exceptions carrying SQLite's own words.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace library {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int nCode, const std::string& strWhat)
        : std::runtime_error(strWhat), m_nCode(nCode) {}
    // The primary result code (SQLITE_CORRUPT, SQLITE_BUSY...).
    int Code() const { return m_nCode; }

private:
    int m_nCode;
};

// One connection; used by one thread at a time.
class CSqlite {
public:
    // Opens (bCreate: creates when absent) the file; throws on failure.
    CSqlite(const std::string& strPath, bool bCreate, bool bReadOnly = false);
    ~CSqlite();
    CSqlite(const CSqlite&) = delete;
    CSqlite& operator=(const CSqlite&) = delete;

    void Exec(const char* pszSql);
    sqlite3* Get() const { return m_pDb; }
    int64_t LastInsertId() const;
    int Changes() const;
    // Throws the connection's last error, with the context in front.
    [[noreturn]] void Throw(int nCode, std::string_view context) const;

private:
    sqlite3* m_pDb = nullptr;
};

class CStatement {
public:
    CStatement(const CSqlite& db, const char* pszSql);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    // Binding by position, from 1.
    CStatement& Bind(int nIndex, int64_t nValue);
    CStatement& Bind(int nIndex, std::string_view text);
    CStatement& BindNull(int nIndex);
    // True while there is a row; false when done. Throws on error.
    bool Step();
    // Resets for another run, keeping nothing bound.
    void Reset();

    int64_t Int(int nColumn) const;
    std::string Text(int nColumn) const;
    bool IsNull(int nColumn) const;

private:
    const CSqlite& m_db;
    sqlite3_stmt* m_pStmt = nullptr;
};

// BEGIN IMMEDIATE on creation, ROLLBACK unless committed.
class CTransaction {
public:
    explicit CTransaction(CSqlite& db);
    ~CTransaction();
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;
    void Commit();

private:
    CSqlite& m_db;
    bool m_bDone = false;
};

}  // namespace library
