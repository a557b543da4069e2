// CLibraryDb: the song library's database file, opened only when its schema is one this
// program knows, and made anew (the damaged one kept aside) only when the caller agrees.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "library/Sqlite.h"

namespace library {

enum class EOpenProblem {
    None,
    CannotOpen,   // no folder for it, no permission, not a file
    NewerSchema,  // written by a newer program: left exactly as it is
    NotALibrary,  // an SQLite file of something else: left as it is
    Damaged,      // corrupt: left as it is unless starting over was agreed
};

struct OpenOptions {
    // A damaged file is renamed to "<path>.damaged-<time>" and a new library started.
    bool bStartOverIfDamaged = false;
    // How long a statement waits for another program's lock before it fails, in ms; 0 keeps
    // the connection's long default (for work off the UI thread).
    int nBusyTimeoutMs = 0;
};

struct OpenResult;

class CLibraryDb {
public:
    // The schema this program writes; a file of a higher version is never touched.
    // 2: what each song remembers (song_memory).
    static constexpr int kSchemaVersion = 2;
    // "QLIB": tells our file from another program's SQLite file.
    static constexpr int kApplicationId = 0x514C4942;

    // Opens or creates the library at strPath (its folder made when missing).
    static OpenResult Open(const std::string& strPath, const OpenOptions& options = {});

    CSqlite& Db() { return *m_pDb; }
    const std::string& Path() const { return m_strPath; }

    // A setting's value, or fallback when it has none.
    std::string Setting(const std::string& strKey, const std::string& strFallback);
    void SetSetting(const std::string& strKey, const std::string& strValue);

private:
    CLibraryDb(std::string strPath, std::unique_ptr<CSqlite> pDb);
    void CreateSchema();
    // Brings a file of an older schema up to this one, in one transaction.
    void UpgradeSchema(int nFromVersion);

    std::string m_strPath;
    std::unique_ptr<CSqlite> m_pDb;
};

struct OpenResult {
    std::unique_ptr<CLibraryDb> pLibrary;  // null on failure
    EOpenProblem problem = EOpenProblem::None;
    std::string strMessage;    // a full sentence for the user when it failed
    std::string strKeptAside;  // where a damaged file went, when starting over
};

}  // namespace library
