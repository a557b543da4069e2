// The scan of one library folder: what the database knew is loaded once, the walk decides
// per file, and the writes go in short transactions so that other programs get their turn.
#include "library/LibraryScanner.h"

#include <chrono>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include "library/FolderTracks.h"
#include "library/FolderWalk.h"
#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibrarySchema.h"
#include "library/NamePattern.h"
#include "library/TrackTags.h"
#include "library/ZipListing.h"

namespace library {

namespace {

// Rows written per transaction: long enough to be quick, short enough that a second
// scanner or a search waits only a moment.
constexpr size_t kBatchRows = 10000;
// Files between two progress reports.
constexpr int64_t kProgressEvery = 500;
constexpr char kAppliedPatternSetting[] = "name_pattern_applied";

struct KnownTrack {
    int64_t nId = 0;
    int64_t nSize = 0;
    int64_t nTime = 0;
    std::string strKind;
    int nMissing = 0;
    bool bSeen = false;
};

struct TrackRow {
    std::string strPath;
    std::string strKind;
    NameFields names;
    int64_t nSize = 0;
    int64_t nTime = 0;
};

int64_t ModificationTime(const struct stat& info) {
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::string Stem(const std::string& strName) {
    const size_t nDot = strName.rfind('.');
    return nDot == std::string::npos || nDot == 0 ? strName : strName.substr(0, nDot);
}

class CFolderScan {
public:
    CFolderScan(CLibraryDb& library, const LibraryFolder& folder, const CNamePatterns& patterns,
                bool bRename, ScanReport& report,
                const std::function<void(const ScanProgress&)>& progress,
                const std::atomic<bool>* pbCancel)
        : m_library(library),
          m_folder(folder),
          m_patterns(patterns),
          m_bRename(bRename),
          m_report(report),
          m_progress(progress),
          m_pbCancel(pbCancel) {}

    void Run();

private:
    void LoadKnown();
    bool VisitFolder(const std::string& strFolder, int nDirFd,
                     const std::vector<std::string>& files);
    void Consider(const std::string& strFolder, int nDirFd, const TrackCandidate& candidate);
    void Skip(const std::string& strPath, const std::string& strWhy);
    void Flush();
    void MarkMissing();
    void Report();

    CLibraryDb& m_library;
    const LibraryFolder& m_folder;
    const CNamePatterns& m_patterns;
    const bool m_bRename;
    ScanReport& m_report;
    const std::function<void(const ScanProgress&)>& m_progress;
    const std::atomic<bool>* m_pbCancel;

    std::unordered_map<std::string, KnownTrack> m_known;
    std::vector<TrackRow> m_rows;
    std::vector<int64_t> m_found;  // known tracks that were missing and are back
    int64_t m_nLastReport = 0;
};

void CFolderScan::LoadKnown() {
    // Folders never nest: the folder's tracks are the paths between "<folder>/" and
    // "<folder>0" ('0' follows '/'), a range of the paths' own index.
    CStatement query(m_library.Db(),
                     "SELECT id, path, size, mtime, kind, missing FROM tracks "
                     "WHERE path > ? AND path < ? AND folder_id = ?");
    query.Bind(1, m_folder.strPath + "/").Bind(2, m_folder.strPath + "0").Bind(3, m_folder.nId);
    while (query.Step()) {
        KnownTrack known;
        known.nId = query.Int(0);
        known.nSize = query.Int(2);
        known.nTime = query.Int(3);
        known.strKind = query.Text(4);
        known.nMissing = static_cast<int>(query.Int(5));
        m_known.emplace(query.Text(1), std::move(known));
    }
}

void CFolderScan::Skip(const std::string& strPath, const std::string& strWhy) {
    ++m_report.nSkipped;
    if (m_report.firstSkips.size() < ScanReport::kShownSkips) {
        m_report.firstSkips.push_back({strPath, strWhy});
    }
}

void CFolderScan::Report() {
    if (m_progress) {
        m_progress({m_report.nFilesSeen, m_report.nTracksFound, m_report.nSkipped});
    }
    m_nLastReport = m_report.nFilesSeen;
}

void CFolderScan::Consider(const std::string& strFolder, int nDirFd,
                           const TrackCandidate& candidate) {
    const std::string strPath = strFolder + "/" + candidate.strName;
    struct stat info {};
    if (::fstatat(nDirFd, candidate.strName.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
        Skip(strPath, "the file cannot be read");
        return;
    }
    if (info.st_size == 0) {
        Skip(strPath, "the file is empty");
        return;
    }
    const int64_t nSize = info.st_size;
    const int64_t nTime = ModificationTime(info);
    std::string strKind = KindText(candidate.kind, candidate.nAudioKind);
    const auto it = m_known.find(strPath);
    KnownTrack* pKnown = it != m_known.end() ? &it->second : nullptr;
    if (pKnown != nullptr) {
        pKnown->bSeen = true;
        // A zip's kind comes from inside it, so only its size and time are compared.
        const bool bSameKind = candidate.kind == ETrackKind::Zip || pKnown->strKind == strKind;
        if (pKnown->nSize == nSize && pKnown->nTime == nTime && bSameKind && !m_bRename) {
            ++m_report.nUnchanged;
            ++m_report.nTracksFound;
            if (pKnown->nMissing != 0) {
                m_found.push_back(pKnown->nId);
            }
            return;
        }
    }
    if (candidate.kind == ETrackKind::Zip) {
        const ZipListing listing = ListZipTrack(nDirFd, candidate.strName);
        if (!listing.bTrack) {
            Skip(strPath, listing.strProblem);
            return;
        }
        strKind = KindText(ETrackKind::Zip, listing.nAudioKind);
    }
    TrackRow row;
    bool bMatched = false;
    row.names = m_patterns.Apply(Stem(candidate.strName), &bMatched);
    if (!bMatched && candidate.nAudioKind) {
        const AudioTags tags = ReadAudioTags(strFolder + "/" + candidate.strAudioName);
        if (!tags.strTitle.empty()) {
            row.names.strArtist = tags.strArtist;
            row.names.strTitle = tags.strTitle;
        }
    }
    row.strPath = strPath;
    row.strKind = std::move(strKind);
    row.nSize = nSize;
    row.nTime = nTime;
    m_rows.push_back(std::move(row));
    ++m_report.nAdded;
    ++m_report.nTracksFound;
    if (m_rows.size() >= kBatchRows) {
        Flush();
    }
}

bool CFolderScan::VisitFolder(const std::string& strFolder, int nDirFd,
                              const std::vector<std::string>& files) {
    if (m_pbCancel != nullptr && m_pbCancel->load()) {
        m_report.bCancelled = true;
        return false;
    }
    m_report.nFilesSeen += static_cast<int64_t>(files.size());
    size_t nConsidered = 0;
    for (const TrackCandidate& candidate : FindFolderTracks(files)) {
        // A folder of thousands of tracks is not waited out when asked to stop.
        if (++nConsidered % kProgressEvery == 0 && m_pbCancel != nullptr && m_pbCancel->load()) {
            m_report.bCancelled = true;
            return false;
        }
        Consider(strFolder, nDirFd, candidate);
    }
    if (m_report.nFilesSeen - m_nLastReport >= kProgressEvery) {
        Report();
    }
    return true;
}

void CFolderScan::Flush() {
    if (m_rows.empty() && m_found.empty()) {
        return;
    }
    CTransaction transaction(m_library.Db());
    CStatement last(m_library.Db(), kLastTrackId);
    last.Step();
    const int64_t nLastId = last.Int(0);
    CStatement upsert(m_library.Db(),
                      "INSERT INTO tracks(folder_id, path, kind, artist, title, disc_id, size, "
                      "mtime, missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0) "
                      "ON CONFLICT(path) DO UPDATE SET folder_id = excluded.folder_id, "
                      "kind = excluded.kind, artist = excluded.artist, title = excluded.title, "
                      "disc_id = excluded.disc_id, size = excluded.size, mtime = excluded.mtime, "
                      "missing = 0");
    for (const TrackRow& row : m_rows) {
        upsert.Bind(1, m_folder.nId)
            .Bind(2, row.strPath)
            .Bind(3, row.strKind)
            .Bind(4, row.names.strArtist)
            .Bind(5, row.names.strTitle)
            .Bind(6, row.names.strDiscId)
            .Bind(7, row.nSize)
            .Bind(8, row.nTime);
        upsert.Step();
        upsert.Reset();
    }
    // Rows that met another program's row of the same path were updated, and the update
    // trigger keeps their words; the rows inserted are all above the last id.
    CStatement index(m_library.Db(), kIndexNewTracks);
    index.Bind(1, nLastId);
    index.Step();
    CStatement back(m_library.Db(), "UPDATE tracks SET missing = 0 WHERE id = ?");
    for (const int64_t nId : m_found) {
        back.Bind(1, nId);
        back.Step();
        back.Reset();
    }
    transaction.Commit();
    m_rows.clear();
    m_found.clear();
}

void CFolderScan::MarkMissing() {
    CTransaction transaction(m_library.Db());
    CStatement mark(m_library.Db(), "UPDATE tracks SET missing = ? WHERE id = ?");
    for (const auto& [strPath, known] : m_known) {
        if (!known.bSeen && known.nMissing != kFileMissing) {
            m_report.nNowMissing += known.nMissing == kPresent ? 1 : 0;
            mark.Bind(1, int64_t{kFileMissing}).Bind(2, known.nId);
            mark.Step();
            mark.Reset();
        }
    }
    CStatement folder(m_library.Db(),
                      "UPDATE folders SET missing = 0, scanned_at = unixepoch() WHERE id = ?");
    folder.Bind(1, m_folder.nId);
    folder.Step();
    transaction.Commit();
}

void CFolderScan::Run() {
    struct stat info {};
    if (::stat(m_folder.strPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // An unplugged drive: its tracks stay, marked, until it is back or removed.
        CTransaction transaction(m_library.Db());
        CStatement folder(m_library.Db(), "UPDATE folders SET missing = 1 WHERE id = ?");
        folder.Bind(1, m_folder.nId);
        folder.Step();
        CStatement tracks(m_library.Db(),
                          "UPDATE tracks SET missing = ? WHERE folder_id = ? AND missing = 0");
        tracks.Bind(1, int64_t{kFolderMissing}).Bind(2, m_folder.nId);
        tracks.Step();
        m_report.nNowMissing += m_library.Db().Changes();
        transaction.Commit();
        m_report.missingFolders.push_back(m_folder.strPath);
        return;
    }
    LoadKnown();
    CFolderWalk walk(
        [this](const std::string& strFolder, int nDirFd, const std::vector<std::string>& files) {
            return VisitFolder(strFolder, nDirFd, files);
        },
        [this](const std::string& strPath, const std::string& strWhy) { Skip(strPath, strWhy); });
    walk.Walk(m_folder.strPath);
    Flush();
    if (!m_report.bCancelled) {
        MarkMissing();
    }
    Report();
}

}  // namespace

ScanReport CLibraryScanner::ScanAll() {
    ScanReport report;
    const std::string strPatterns = m_library.Setting(kNamePatternSetting, CNamePatterns::kDefault);
    std::string strError;
    std::optional<CNamePatterns> patterns = CNamePatterns::Parse(strPatterns, strError);
    if (!patterns) {
        patterns = CNamePatterns::Parse(CNamePatterns::kDefault, strError);
    }
    // Names are made again for every track when the patterns changed since the last scan.
    const bool bRename = m_library.Setting(kAppliedPatternSetting, "") != patterns->Text();
    // Each checkpoint syncs the disk twice; during a scan one at the end does, and the
    // journal grows meanwhile (what was committed is safe in it all the same).
    struct CheckpointsAtTheEnd {
        explicit CheckpointsAtTheEnd(CSqlite& db) : m_db(db) {
            m_db.Exec("PRAGMA wal_autocheckpoint=0");
        }
        ~CheckpointsAtTheEnd() {
            try {
                m_db.Exec("PRAGMA wal_autocheckpoint=1000");
                // Passive: a search or another scan going on is never held up by it.
                m_db.Exec("PRAGMA wal_checkpoint(PASSIVE)");
            } catch (const SqliteError&) {
                // The next connection to write checkpoints instead.
            }
        }
        CSqlite& m_db;
    } checkpoints(m_library.Db());
    for (const LibraryFolder& folder : ListFolders(m_library)) {
        CFolderScan(m_library, folder, *patterns, bRename, report, m_progress, m_pbCancel).Run();
        if (report.bCancelled) {
            break;
        }
    }
    if (!report.bCancelled) {
        m_library.SetSetting(kAppliedPatternSetting, patterns->Text());
    }
    return report;
}

}  // namespace library
