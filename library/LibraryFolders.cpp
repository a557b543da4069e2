// Library folders: one row each, never nested, so every track belongs to one folder.
#include "library/LibraryFolders.h"

#include <filesystem>
#include <system_error>

#include "library/LibraryDb.h"

namespace fs = std::filesystem;

namespace library {

namespace {

// True when inner is outer or lies below it.
bool IsWithin(const std::string& strInner, const std::string& strOuter) {
    // Paths are compared as text. The separator is appended so that "/music2" does not count as
    // lying within "/music", while "/music/a" does.
    if (strInner == strOuter) {
        return true;
    }
    const std::string strPrefix = strOuter.ends_with('/') ? strOuter : strOuter + "/";
    return strInner.starts_with(strPrefix);
}

}  // namespace

// The key is the absolute path with links resolved as far as the path exists (weakly_canonical
// keeps a missing tail as written) and trailing slashes removed, though "/" is kept. If resolving
// fails, the lexically normal form is used; if even making it absolute fails, the text comes back
// unchanged.
std::string FolderKey(const std::string& strPath) {
    std::error_code ec;
    fs::path path = fs::absolute(strPath, ec);
    if (ec) {
        return strPath;
    }
    const fs::path canonical = fs::weakly_canonical(path, ec);
    std::string strKey = (ec ? path.lexically_normal() : canonical).string();
    while (strKey.size() > 1 && strKey.back() == '/') {
        strKey.pop_back();
    }
    return strKey;
}

bool AddFolder(CLibraryDb& library, const std::string& strPath, std::string& strError) {
    const std::string strKey = FolderKey(strPath);
    std::error_code ec;
    // The check is made on the key, so a link given as the path is judged by its target.
    if (!fs::is_directory(strKey, ec)) {
        strError = strPath + " is not a folder";
        return false;
    }
    // The comparison with the stored folders and the insert run in one transaction.
    CTransaction transaction(library.Db());
    for (const LibraryFolder& folder : ListFolders(library)) {
        // No nesting either way: a folder is refused when it equals a stored one, lies inside one
        // or holds one.
        if (folder.strPath == strKey) {
            strError = strKey + " is in the library already";
            return false;
        }
        if (IsWithin(strKey, folder.strPath)) {
            strError = strKey + " lies inside " + folder.strPath + ", which is in the library";
            return false;
        }
        if (IsWithin(folder.strPath, strKey)) {
            strError = strKey + " holds " + folder.strPath +
                       ", which is in the library; remove that one first";
            return false;
        }
    }
    CStatement insert(library.Db(), "INSERT INTO folders(path) VALUES (?)");
    insert.Bind(1, strKey);
    insert.Step();
    transaction.Commit();
    return true;
}

bool RemoveFolder(CLibraryDb& library, const std::string& strPath, std::string& strError) {
    // By the key, or by the text as stored (a folder whose drive is gone cannot resolve).
    CStatement remove(library.Db(), "DELETE FROM folders WHERE path = ? OR path = ?");
    remove.Bind(1, FolderKey(strPath)).Bind(2, strPath);
    remove.Step();
    // Changes() counts the rows this DELETE removed; zero means neither form of the path matched.
    if (library.Db().Changes() == 0) {
        strError = strPath + " is not a folder of the library";
        return false;
    }
    return true;
}

std::vector<LibraryFolder> ListFolders(CLibraryDb& library) {
    std::vector<LibraryFolder> folders;
    // Ordered by path text, so a folder's path comes before any longer path that starts with it.
    CStatement query(library.Db(), "SELECT id, path, missing FROM folders ORDER BY path");
    while (query.Step()) {
        folders.push_back({query.Int(0), query.Text(1), query.Int(2) != 0});
    }
    return folders;
}

LibraryStats CountLibrary(CLibraryDb& library) {
    LibraryStats stats;
    // sum(missing != 0) counts the rows flagged missing, and coalesce turns the NULL sum of an
    // empty table into 0.
    CStatement tracks(library.Db(), "SELECT count(*), coalesce(sum(missing != 0), 0) FROM tracks");
    tracks.Step();
    stats.nTracks = tracks.Int(0);
    stats.nMissing = tracks.Int(1);
    CStatement folders(library.Db(),
                       "SELECT count(*), coalesce(sum(missing != 0), 0) FROM folders");
    folders.Step();
    stats.nFolders = folders.Int(0);
    stats.nMissingFolders = folders.Int(1);
    return stats;
}

}  // namespace library
