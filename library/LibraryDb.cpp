// Opening the library: the checks come before any write, so a file this program must not
// change is only ever read.
#include "library/LibraryDb.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "library/LibrarySchema.h"

namespace fs = std::filesystem;

namespace library {

namespace {

// Fresh is an empty file; Ours carries our application id and a version this program can write;
// Newer carries our id with a higher version; Foreign carries any other id.
enum class ECheck { Fresh, Ours, Newer, Foreign };

struct CheckResult {
    ECheck check = ECheck::Fresh;
    int nVersion = 0;
};

// Reads what the file is without writing it. Throws SqliteError for a damaged file.
CheckResult CheckFile(CSqlite& db) {
    // Fresh needs the id, the version and the table count all zero, so a file with tables but no
    // id counts as Foreign and never gets our schema.
    CheckResult result;
    CStatement version(db, "PRAGMA user_version");
    version.Step();
    result.nVersion = static_cast<int>(version.Int(0));
    CStatement appId(db, "PRAGMA application_id");
    appId.Step();
    const int64_t nAppId = appId.Int(0);
    CStatement tables(db, "SELECT count(*) FROM sqlite_schema");
    tables.Step();
    const int64_t nTables = tables.Int(0);
    if (nAppId == 0 && result.nVersion == 0 && nTables == 0) {
        result.check = ECheck::Fresh;
        return result;
    }
    if (nAppId != CLibraryDb::kApplicationId) {
        result.check = ECheck::Foreign;
        return result;
    }
    if (result.nVersion > CLibraryDb::kSchemaVersion) {
        result.check = ECheck::Newer;
        return result;
    }
    // The integrity check runs only on files that will be written. quick_check gives one row "ok"
    // when it finds no problem; otherwise its first message becomes a SQLITE_CORRUPT error, which
    // sends Open down the damaged-file path.
    CStatement quick(db, "PRAGMA quick_check");
    if (!quick.Step() || quick.Text(0) != "ok") {
        throw SqliteError(SQLITE_CORRUPT, quick.Text(0));
    }
    result.check = ECheck::Ours;
    return result;
}

// The name stands beside the file with a local-time stamp to the second; when that name exists
// already, -2, -3 and so on are appended until one is free.
std::string DamagedName(const std::string& strPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szStamp[32];
    std::strftime(szStamp, sizeof szStamp, "%Y%m%d-%H%M%S", &local);
    std::string strName = strPath + ".damaged-" + szStamp;
    std::error_code ec;
    for (int i = 2; fs::exists(strName, ec); ++i) {
        strName = strPath + ".damaged-" + szStamp + "-" + std::to_string(i);
    }
    return strName;
}

// Moves the file and its WAL companions aside; false with the reason when it cannot.
bool KeepAside(const std::string& strPath, const std::string& strAside, std::string& strError) {
    // Only the main file's rename decides the result; the -wal and -shm files, when present, are
    // then renamed to go with the new name.
    if (std::rename(strPath.c_str(), strAside.c_str()) != 0) {
        strError = std::strerror(errno);
        return false;
    }
    for (const char* pszSuffix : {"-wal", "-shm"}) {
        const std::string strFrom = strPath + pszSuffix;
        std::error_code ec;
        if (fs::exists(strFrom, ec)) {
            std::rename(strFrom.c_str(), (strAside + pszSuffix).c_str());
        }
    }
    return true;
}

// A result with no library, only the problem and the message for the user.
OpenResult Failure(EOpenProblem problem, std::string strMessage) {
    OpenResult result;
    result.problem = problem;
    result.strMessage = std::move(strMessage);
    return result;
}

}  // namespace

CLibraryDb::CLibraryDb(std::string strPath, std::unique_ptr<CSqlite> pDb)
    : m_strPath(std::move(strPath)), m_pDb(std::move(pDb)) {}

// The folder is made first, then there are at most two attempts. The first opens and checks the
// file; if it is damaged and starting over was agreed, it is moved aside and the second attempt
// creates a new library at the same path.
OpenResult CLibraryDb::Open(const std::string& strPath, const OpenOptions& options) {
    std::error_code ec;
    const fs::path folder = fs::path(strPath).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            return Failure(EOpenProblem::CannotOpen, "cannot make the folder " + folder.string() +
                                                         " for the song library: " + ec.message());
        }
    }
    // A folder at the path is refused before SQLite tries to open it as a database.
    if (fs::is_directory(strPath, ec)) {
        return Failure(EOpenProblem::CannotOpen,
                       "the song library " + strPath + " is a folder; give a file's name");
    }
    std::string strKeptAside;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        std::unique_ptr<CSqlite> pDb;
        try {
            pDb = std::make_unique<CSqlite>(strPath, true);
            // Zero or a negative value leaves the connection's own timeout in place.
            if (options.nBusyTimeoutMs > 0) {
                sqlite3_busy_timeout(pDb->Get(), options.nBusyTimeoutMs);
            }
            const CheckResult check = CheckFile(*pDb);
            if (check.check == ECheck::Newer) {
                return Failure(EOpenProblem::NewerSchema,
                               "the song library " + strPath +
                                   " was written by a newer version "
                                   "of Quillet (schema " +
                                   std::to_string(check.nVersion) + ", this one knows up to " +
                                   std::to_string(kSchemaVersion) + "); it was left untouched");
            }
            if (check.check == ECheck::Foreign) {
                return Failure(EOpenProblem::NotALibrary,
                               strPath +
                                   " is a database of another program, not a song "
                                   "library; it was left untouched");
            }
            pDb->Exec("PRAGMA journal_mode=WAL");
            pDb->Exec("PRAGMA synchronous=NORMAL");
            pDb->Exec("PRAGMA foreign_keys=ON");
            std::unique_ptr<CLibraryDb> pLibrary(new CLibraryDb(strPath, std::move(pDb)));
            // A file that is ours and at the current version needs neither step.
            if (check.check == ECheck::Fresh) {
                pLibrary->CreateSchema();
            } else if (check.nVersion < kSchemaVersion) {
                pLibrary->UpgradeSchema(check.nVersion);
            }
            OpenResult result;
            result.pLibrary = std::move(pLibrary);
            result.strKeptAside = strKeptAside;
            return result;
        } catch (const SqliteError& error) {
            if (error.Code() != SQLITE_CORRUPT && error.Code() != SQLITE_NOTADB) {
                return Failure(EOpenProblem::CannotOpen,
                               "cannot open the song library " + strPath + ": " + error.what());
            }
            // The connection is closed before any rename, so no handle is left on the old file.
            pDb.reset();
            const std::string strAside = DamagedName(strPath);
            // The aside name is worked out even when nothing is moved, so the message can tell the
            // user where the file would go. A file still damaged on the second attempt is reported
            // instead of being tried again.
            if (!options.bStartOverIfDamaged || nAttempt > 0) {
                return Failure(EOpenProblem::Damaged,
                               "the song library " + strPath + " is damaged (" + error.what() +
                                   "); it was left as it is. Starting a new library keeps the "
                                   "damaged file as " +
                                   strAside);
            }
            std::string strError;
            if (!KeepAside(strPath, strAside, strError)) {
                return Failure(EOpenProblem::Damaged, "the song library " + strPath +
                                                          " is damaged and cannot be moved "
                                                          "aside: " +
                                                          strError);
            }
            // Kept so that a successful second attempt can report where the damaged file went.
            strKeptAside = strAside;
        }
    }
    return Failure(EOpenProblem::Damaged, "the song library " + strPath + " cannot be started");
}

// One transaction, so the tables, the application id and the version appear together or not at
// all.
void CLibraryDb::CreateSchema() {
    CTransaction transaction(*m_pDb);
    // Another program may have made it since the check; its schema then stands.
    CStatement tables(*m_pDb, "SELECT count(*) FROM sqlite_schema WHERE name = 'tracks'");
    tables.Step();
    if (tables.Int(0) == 0) {
        m_pDb->Exec(kLibrarySchema);
        m_pDb->Exec(kSongMemorySchema);
        m_pDb->Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        m_pDb->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    }
    transaction.Commit();
}

void CLibraryDb::UpgradeSchema(int nFromVersion) {
    CTransaction transaction(*m_pDb);
    // Another program may have upgraded it since the check.
    CStatement version(*m_pDb, "PRAGMA user_version");
    version.Step();
    // The version is read again inside the transaction, and the upgrade runs only if it still
    // equals nFromVersion; its one step takes version 1 to 2.
    if (version.Int(0) == nFromVersion) {
        m_pDb->Exec(kSongMemorySchema);  // 1 -> 2
        m_pDb->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    }
    transaction.Commit();
}

// A missing key gives the fallback; a stored empty value comes back as empty.
std::string CLibraryDb::Setting(const std::string& strKey, const std::string& strFallback) {
    CStatement query(*m_pDb, "SELECT value FROM settings WHERE key = ?");
    query.Bind(1, strKey);
    return query.Step() ? query.Text(0) : strFallback;
}

// Inserts a new key, or replaces the value when the key exists already.
void CLibraryDb::SetSetting(const std::string& strKey, const std::string& strValue) {
    CStatement update(*m_pDb,
                      "INSERT INTO settings(key, value) VALUES (?, ?) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    update.Bind(1, strKey).Bind(2, strValue);
    update.Step();
}

}  // namespace library
