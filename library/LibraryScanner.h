// CLibraryScanner: brings the library in step with its folders. Incremental (a file whose
// size and modification time are unchanged is not read again); nothing is deleted: a file
// that is gone is marked missing, a folder that is not there marks its tracks so.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace library {

class CLibraryDb;
struct LibraryFolder;

struct ScanProgress {
    int64_t nFilesSeen = 0;
    int64_t nTracksFound = 0;
    int64_t nSkipped = 0;
};

struct ScanSkip {
    std::string strPath;
    std::string strWhy;
};

struct ScanReport {
    int64_t nFilesSeen = 0;
    int64_t nTracksFound = 0;
    int64_t nAdded = 0;  // new, or changed since the last scan
    int64_t nUnchanged = 0;
    int64_t nNowMissing = 0;  // marked missing by this scan
    int64_t nSkipped = 0;
    std::vector<ScanSkip> firstSkips;  // the first kShownSkips of them
    std::vector<std::string> missingFolders;
    bool bCancelled = false;

    static constexpr size_t kShownSkips = 10;
};

// The setting that holds the name patterns (see NamePattern.h).
inline constexpr char kNamePatternSetting[] = "name_pattern";

// Runs on the caller's thread with its own connection; several scanners, in this or other
// processes, may run on one library at once.
class CLibraryScanner {
public:
    explicit CLibraryScanner(CLibraryDb& library) : m_library(library) {}

    // Called on the scanning thread after each folder and every few hundred files.
    void SetProgress(std::function<void(const ScanProgress&)> progress) {
        m_progress = std::move(progress);
    }
    // Set from any thread to stop soon; tracks not reached are then not marked missing.
    void SetCancel(const std::atomic<bool>* pbCancel) { m_pbCancel = pbCancel; }

    // Scans every folder of the library. Throws SqliteError when the library cannot be
    // written (the work done so far stays).
    ScanReport ScanAll();

private:
    void ScanFolder(const LibraryFolder& folder, bool bRename, ScanReport& report);

    CLibraryDb& m_library;
    std::function<void(const ScanProgress&)> m_progress;
    const std::atomic<bool>* m_pbCancel = nullptr;
};

}  // namespace library
