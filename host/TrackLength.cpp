// Sizes only: a stat for a .cdg or .bin, the central directory for a .zip.
#include "host/TrackLength.h"

#include <filesystem>
#include <system_error>

#include <zip.h>

#include "player/track/kinds/TrackKinds.h"

namespace fs = std::filesystem;

namespace host {

namespace {

// Opens the archive read-only and returns the uncompressed size of the first entry whose name ends
// in .cdg (any case), or nullopt when the archive cannot be opened or holds no such entry.
std::optional<int64_t> ZipCdgBytes(const std::string& strPath) {
    int nError = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_RDONLY, &nError);
    if (pZip == nullptr) {
        return std::nullopt;
    }
    std::optional<int64_t> nBytes;
    const zip_int64_t nEntries = zip_get_num_entries(pZip, 0);
    for (zip_int64_t i = 0; i < nEntries && !nBytes; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // An entry whose stat fails or lacks a name or size is passed over rather than ending the
        // search.
        if (zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            continue;
        }
        if (trackkinds::EndsWithNoCase(stat.name, ".cdg")) {
            nBytes = static_cast<int64_t>(stat.size);
        }
    }
    // zip_discard closes the archive without writing anything back to it.
    zip_discard(pZip);
    return nBytes;
}

}  // namespace

std::optional<int64_t> TrackLengthMs(const std::string& strPath) {
    std::error_code ec;
    if (trackkinds::EndsWithNoCase(strPath, ".zip")) {
        const auto nBytes = ZipCdgBytes(strPath);
        return nBytes ? std::optional<int64_t>(CdgLengthMs(*nBytes)) : std::nullopt;
    }
    // A .cdg or .bin is sized by one stat; because ec is passed, a missing or unreadable file
    // yields nullopt instead of throwing.
    const auto nSize = fs::file_size(strPath, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto nBytes = static_cast<int64_t>(nSize);
    if (trackkinds::EndsWithNoCase(strPath, ".cdg")) {
        return CdgLengthMs(nBytes);
    }
    if (trackkinds::EndsWithNoCase(strPath, ".bin")) {
        // For example, 183,600,000 bytes at (2352 + 96) × 75 = 183,600 bytes a second gives
        // 1,000,000 ms.
        return nBytes * 1000 / kRawBytesPerSecond;
    }
    return std::nullopt;
}

}  // namespace host
