// The folders of the library: added, removed and listed, with the library's counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace library {

class CLibraryDb;

struct LibraryFolder {
    int64_t nId = 0;
    std::string strPath;
    bool bMissing = false;
};

struct LibraryStats {
    int64_t nTracks = 0;
    int64_t nMissing = 0;
    int64_t nFolders = 0;
    int64_t nMissingFolders = 0;
};

// The folder's absolute path without "." and ".." steps or links; the given text when
// it cannot be resolved (a drive that is not there).
std::string FolderKey(const std::string& strPath);

// Adds a folder (by its FolderKey); false with the reason when it is not a folder, is
// already there, or lies inside or around one that is.
bool AddFolder(CLibraryDb& library, const std::string& strPath, std::string& strError);
// Removes a folder and its tracks; false when the library has no such folder.
bool RemoveFolder(CLibraryDb& library, const std::string& strPath, std::string& strError);
std::vector<LibraryFolder> ListFolders(CLibraryDb& library);
LibraryStats CountLibrary(CLibraryDb& library);

}  // namespace library
