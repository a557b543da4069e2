// What each song remembers, in a real library file: found by content, kept through moves,
// an old library brought up to date, and a locked file failing fast instead of hanging.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "library/LibraryDb.h"
#include "library/SongMemory.h"
#include "library/Sqlite.h"
#include "tests/library/LibraryFixture.h"

namespace fs = std::filesystem;

namespace library {
namespace {

class SongMemoryTest : public LibraryFixture {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void;
    // a failed open reports the library's message and returns an empty pointer.
    std::unique_ptr<CLibraryDb> OpenDb(int nBusyMs = 0) {
        OpenOptions options;
        options.nBusyTimeoutMs = nBusyMs;
        OpenResult opened = CLibraryDb::Open(DbPath(), options);
        EXPECT_TRUE(opened.pLibrary) << opened.strMessage;
        return std::move(opened.pLibrary);
    }
    // A file of nBytes whose bytes follow the seed.
    std::string Write(const std::string& strName, int64_t nBytes, int nSeed) {
        const std::string strPath = Tree(strName);
        fs::create_directories(fs::path(strPath).parent_path());
        std::ofstream out(strPath, std::ios::binary);
        for (int64_t i = 0; i < nBytes; ++i) {
            // Byte i is (i * 31 + nSeed) mod 256. With seed 1 that gives 1, 32, 63, and so on.
            // Equal seeds give equal bytes at every offset, so files with the same seed and size
            // are identical, and a longer one with the same seed begins with the same bytes.
            out.put(static_cast<char>((i * 31 + nSeed) & 0xFF));
        }
        return strPath;
    }
};

TEST_F(SongMemoryTest, ValuesComeBackAndLoudnessIsKeptApart) {
    auto pDb = OpenDb();
    CSongMemory memory(*pDb);
    EXPECT_FALSE(memory.Get("song-a").has_value()) << "nothing before it is set";
    // Set takes whole numbers, but Get hands each value back as text, as the checks below compare.
    memory.Set("song-a", 2, -10, 50);
    auto row = memory.Get("song-a");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->key, "2");
    EXPECT_EQ(row->tempo, "-10");
    EXPECT_EQ(row->sync, "50");
    EXPECT_FALSE(row->loudness.has_value()) << "not measured yet";

    memory.SetLoudness("song-a", -14.25);
    // Set after SetLoudness must leave the loudness as it was: the two writers touch separate
    // columns of the same row.
    memory.Set("song-a", -3, 0, 0);
    row = memory.Get("song-a");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->key, "-3");
    ASSERT_TRUE(row->loudness.has_value());
    // Compared as a number because the text form of a stored real need not be "-14.25" exactly.
    EXPECT_DOUBLE_EQ(std::stod(*row->loudness), -14.25);

    memory.SetLoudness("song-b", -9.5);  // measured before anything else was set
    row = memory.Get("song-b");
    ASSERT_TRUE(row.has_value());
    // SetLoudness on a key with no row yet creates one whose other values stay empty.
    EXPECT_FALSE(row->key.has_value());
    // QueryOne reads through its own connection; typeof shows the loudness is stored as a REAL,
    // not as text.
    EXPECT_EQ(QueryOne(DbPath(),
                       "SELECT typeof(loudness_lufs) FROM song_memory "
                       "WHERE content_key = 'song-b'"),
              "real");
    // Kept in the file: another connection reads the same.
    pDb.reset();
    auto pAgain = OpenDb();
    // "0" is the sync from the second Set, so that write reached the file.
    EXPECT_EQ(CSongMemory(*pAgain).Get("song-a")->sync, "0");
}

TEST_F(SongMemoryTest, AnOldLibraryIsBroughtUpToDateAndKeepsWhatItHeld) {
    {
        auto pDb = OpenDb();
        pDb->SetSetting("name_pattern", "title-artist");
        // As schema 1 wrote it.
        pDb->Db().Exec("DROP TABLE song_memory; PRAGMA user_version=1");
    }
    auto pDb = OpenDb();
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA user_version"), "2");
    // "auto" is what Setting returns when the name is absent, so getting "title-artist" shows the
    // upgrade kept the settings.
    EXPECT_EQ(pDb->Setting("name_pattern", "auto"), "title-artist");
    CSongMemory memory(*pDb);
    // A write right after the upgrade shows song_memory was created again.
    memory.Set("song", 1, 5, -20);
    EXPECT_EQ(memory.Get("song")->tempo, "5");
}

TEST_F(SongMemoryTest, WhatIsStoredByHandComesBackAsItsText) {
    auto pDb = OpenDb();
    // Raw values of other types (text in a number column, a real, a NULL) go past Set. Get must
    // return each as its text form and a NULL as no value.
    pDb->Db().Exec(
        "INSERT INTO song_memory(content_key, key_semitones, tempo_percent, sync_offset_ms, "
        "updated_at) VALUES ('odd', 'abc', 2.5, NULL, 0)");
    const auto row = CSongMemory(*pDb).Get("odd");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->key, "abc");
    EXPECT_EQ(row->tempo, "2.5");
    EXPECT_FALSE(row->sync.has_value());
}

TEST_F(SongMemoryTest, ALockedLibraryFailsWithinItsTimeout) {
    // A 100 ms busy timeout is how long a write waits for another connection's lock before giving
    // up.
    auto pDb = OpenDb(100);
    CSqlite other(DbPath(), false);
    // BEGIN IMMEDIATE takes SQLite's write lock without writing anything, so other connections may
    // still read but not write.
    other.Exec("BEGIN IMMEDIATE");
    CSongMemory memory(*pDb);
    EXPECT_FALSE(memory.Get("song").has_value()) << "reading goes on beside a writer";
    const auto tStart = std::chrono::steady_clock::now();
    try {
        memory.Set("song", 1, 0, 0);
        ADD_FAILURE() << "a write past another's lock";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.Code(), SQLITE_BUSY);
    }
    // Five seconds is a loose ceiling; with the 100 ms timeout, the failure must come long before
    // it rather than hang.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(5));
    other.Exec("ROLLBACK");
    // Once ROLLBACK releases the lock, the same write goes through.
    memory.Set("song", 1, 0, 0);
    EXPECT_EQ(memory.Get("song")->key, "1");
}

TEST_F(SongMemoryTest, TheContentKeyFollowsTheBytesNotTheName) {
    const std::string strSong = Write("a/song.cdg", 300000, 1);
    const std::string strKey = SongContentKey(strSong);
    ASSERT_FALSE(strKey.empty());
    struct Row {
        const char* pszWhat;
        std::string strPath;
        bool bSame;
    };
    // The third row needs a different key even though its first 300000 bytes match the reference
    // exactly.
    const Row rows[] = {
        {"a copy elsewhere under another name", Write("b/other name.cdg", 300000, 1), true},
        {"other bytes of the same size", Write("c/song.cdg", 300000, 2), false},
        {"the same bytes, longer", Write("d/song.cdg", 300024, 1), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        EXPECT_EQ(SongContentKey(row.strPath) == strKey, row.bSame);
    }
    // An empty string is how SongContentKey says there is no key: a missing path or a directory.
    EXPECT_EQ(SongContentKey(Tree("missing.cdg")), "");
    EXPECT_EQ(SongContentKey(Tree("a")), "") << "a folder is no song";
    // Only the first bytes are read: a change beyond them keeps the key.
    const std::string strLong = Write("e/long.cdg", kSongKeyBytes + 1000, 3);
    const std::string strLongKey = SongContentKey(strLong);
    {
        // Opened for both reading and writing so the file is not truncated. The scope closes it,
        // flushing the byte before the key is taken again.
        std::fstream file(strLong, std::ios::binary | std::ios::in | std::ios::out);
        // Ten bytes past kSongKeyBytes is still inside the file, which runs 1000 bytes beyond it.
        file.seekp(kSongKeyBytes + 10);
        file.put('x');
    }
    EXPECT_EQ(SongContentKey(strLong), strLongKey);
}

}  // namespace
}  // namespace library
