// CSongMemory: what each song remembers (key, tempo, sync offset, loudness) in the library's
// database, found by the content of the song's packet file rather than its path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace library {

class CLibraryDb;

// How much of a packet file its content key reads: a whole .cdg of ten minutes, or the first
// 23 s of a raw image.
inline constexpr int64_t kSongKeyBytes = 4 * 1024 * 1024;

// The content key of a packet file: a hash of its first kSongKeyBytes together with its
// size, so a moved or renamed copy finds what it remembers. Empty when it cannot be read.
std::string SongContentKey(const std::string& strPath);

// A song's row as stored: each value as its text, empty when never set. The caller parses
// and checks them: a row written by hand or by another program may hold anything.
struct SongMemoryRow {
    std::optional<std::string> key;
    std::optional<std::string> tempo;
    std::optional<std::string> sync;
    std::optional<std::string> loudness;
};

// Used by one thread at a time, with the database it was given (which must outlive it).
// Every call may throw SqliteError (a locked or damaged file).
class CSongMemory {
public:
    explicit CSongMemory(CLibraryDb& db) : m_db(db) {}

    // The row of a content key; nothing when the song has none.
    std::optional<SongMemoryRow> Get(const std::string& strKey);
    // Stores key, tempo and sync offset for a song, keeping its loudness.
    void Set(const std::string& strKey, int nKeySemitones, int nTempoPercent, int nSyncOffsetMs);
    // Stores a song's measured loudness (LUFS), keeping the rest.
    void SetLoudness(const std::string& strKey, double dLufs);

private:
    CLibraryDb& m_db;
};

}  // namespace library
