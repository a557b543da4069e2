// CSongMemory: one row per song content; the content key is FNV-1a over the file's first
// bytes, with the size beside it.
#include "library/SongMemory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include "library/LibraryDb.h"
#include "library/Sqlite.h"

namespace library {

namespace {

// The FNV-1a 64-bit offset basis and prime; changing either changes every key, so rows stored
// under the old keys would no longer be found.
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;
// Size of each read, from a heap buffer rather than the stack; kSongKeyBytes takes at most 64 such
// chunks.
constexpr std::streamsize kReadChunk = 64 * 1024;

// Tells a NULL column (never set) apart from one holding text; SQLite hands back numbers and reals
// as their text.
std::optional<std::string> Column(const CStatement& row, int nColumn) {
    if (row.IsNull(nColumn)) {
        return std::nullopt;
    }
    return row.Text(nColumn);
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// Example: a 10 MiB file hashes only its first 4 MiB, and its key ends in "-10485760"; a
// 1,000-byte file hashes all 1,000 bytes in one read. The size is part of the key, so two files
// that share their first bytes but differ in length get different keys.
std::string SongContentKey(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        return {};
    }
    file.seekg(0, std::ios::end);
    const std::streamoff nSize = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg gives -1 when the size cannot be had.
    if (nSize < 0 || !file) {
        return {};
    }
    uint64_t nHash = kFnvOffset;
    auto pChunk = std::make_unique<char[]>(kReadChunk);
    int64_t nLeft = kSongKeyBytes;
    // A short read at end of file sets failbit, which ends the loop; gcount still counts the bytes
    // that read got, so the tail is hashed.
    while (nLeft > 0 && file) {
        file.read(pChunk.get(), std::min<std::streamsize>(kReadChunk, nLeft));
        const std::streamsize nRead = file.gcount();
        for (std::streamsize i = 0; i < nRead; ++i) {
            nHash = (nHash ^ static_cast<uint8_t>(pChunk[i])) * kFnvPrime;
        }
        nLeft -= nRead;
        if (nRead == 0) {
            break;
        }
    }
    // Only bad() is a read error; the failbit left by reaching end of file is expected.
    if (file.bad()) {
        return {};
    }
    // "fnv1a64-", 16 hex digits, a dash and at most 20 characters of size fit in 48 bytes with the
    // terminator.
    char szKey[48];
    std::snprintf(szKey, sizeof szKey, "fnv1a64-%016llx-%lld",
                  static_cast<unsigned long long>(nHash), static_cast<long long>(nSize));
    return szKey;
}

std::optional<SongMemoryRow> CSongMemory::Get(const std::string& strKey) {
    CStatement query(m_db.Db(),
                     "SELECT key_semitones, tempo_percent, sync_offset_ms, loudness_lufs "
                     "FROM song_memory WHERE content_key = ?");
    query.Bind(1, strKey);
    if (!query.Step()) {
        return std::nullopt;
    }
    return SongMemoryRow{Column(query, 0), Column(query, 1), Column(query, 2), Column(query, 3)};
}

void CSongMemory::Set(const std::string& strKey, int nKeySemitones, int nTempoPercent,
                      int nSyncOffsetMs) {
    // An upsert. A new key gets a row. An existing key has these three columns and updated_at
    // replaced, while loudness_lufs, which the update does not name, keeps its value.
    CStatement update(m_db.Db(),
                      "INSERT INTO song_memory(content_key, key_semitones, tempo_percent, "
                      "sync_offset_ms, updated_at) VALUES (?, ?, ?, ?, ?) "
                      "ON CONFLICT(content_key) DO UPDATE SET key_semitones = "
                      "excluded.key_semitones, tempo_percent = excluded.tempo_percent, "
                      "sync_offset_ms = excluded.sync_offset_ms, updated_at = excluded.updated_at");
    update.Bind(1, strKey)
        .Bind(2, int64_t{nKeySemitones})
        .Bind(3, int64_t{nTempoPercent})
        .Bind(4, int64_t{nSyncOffsetMs})
        .Bind(5, Now());
    // Step returns false here because an INSERT yields no row; errors throw instead.
    update.Step();
}

void CSongMemory::SetLoudness(const std::string& strKey, double dLufs) {
    // Stored as text and read back as a real: CStatement binds integers and text only.
    char szLufs[32];
    // %.17g prints enough digits for the text to read back as the same double.
    std::snprintf(szLufs, sizeof szLufs, "%.17g", dLufs);
    CStatement update(m_db.Db(),
                      "INSERT INTO song_memory(content_key, loudness_lufs, updated_at) "
                      "VALUES (?, CAST(? AS REAL), ?) "
                      "ON CONFLICT(content_key) DO UPDATE SET loudness_lufs = "
                      "excluded.loudness_lufs, updated_at = excluded.updated_at");
    update.Bind(1, strKey).Bind(2, std::string_view(szLufs)).Bind(3, Now());
    update.Step();
}

}  // namespace library
