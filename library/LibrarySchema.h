// The library's tables (no index beyond the paths' own: folders never nest, so a folder's
// tracks are a range of paths, and every index costs the first scan): folders the user added, the
// tracks found in them, the words searched (FTS5) and the settings. Changed and removed tracks keep
// their words in step by triggers; new ones are indexed by whoever inserts them, in bulk after each
// batch (IndexNewTracks), which is several times quicker than a trigger per row. What each song
// remembers (key, tempo, sync offset, loudness) is kept by the content of its packet file, not
// by its path, so that a moved copy keeps it (schema 2).
#pragma once

namespace library {

inline constexpr char kLibrarySchema[] = R"SQL(
CREATE TABLE folders(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    missing INTEGER NOT NULL DEFAULT 0,
    scanned_at INTEGER
);
CREATE TABLE tracks(
    id INTEGER PRIMARY KEY,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    path TEXT NOT NULL UNIQUE,
    kind TEXT NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    disc_id TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    missing INTEGER NOT NULL DEFAULT 0
);
CREATE VIRTUAL TABLE track_words USING fts5(
    artist, title, disc_id,
    content='tracks', content_rowid='id',
    tokenize='unicode61 remove_diacritics 2',
    prefix='1 2'
);
CREATE TRIGGER tracks_words_delete AFTER DELETE ON tracks BEGIN
    INSERT INTO track_words(track_words, rowid, artist, title, disc_id)
        VALUES ('delete', old.id, old.artist, old.title, old.disc_id);
END;
CREATE TRIGGER tracks_words_update AFTER UPDATE OF artist, title, disc_id ON tracks BEGIN
    INSERT INTO track_words(track_words, rowid, artist, title, disc_id)
        VALUES ('delete', old.id, old.artist, old.title, old.disc_id);
    INSERT INTO track_words(rowid, artist, title, disc_id)
        VALUES (new.id, new.artist, new.title, new.disc_id);
END;
CREATE TABLE settings(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)SQL";

// Schema 2: each value is empty until set. key_semitones, tempo_percent and sync_offset_ms
// are whole numbers (semitones, percent faster, milliseconds later), loudness_lufs a real.
inline constexpr char kSongMemorySchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS song_memory(
    content_key TEXT PRIMARY KEY,
    key_semitones INTEGER,
    tempo_percent INTEGER,
    sync_offset_ms INTEGER,
    loudness_lufs REAL,
    updated_at INTEGER NOT NULL
);
)SQL";

// Indexes the words of the tracks inserted after nLastId, in the same write transaction
// (so no other program's rows are among them).
inline constexpr char kIndexNewTracks[] =
    "INSERT INTO track_words(rowid, artist, title, disc_id) "
    "SELECT id, artist, title, disc_id FROM tracks WHERE id > ?";
inline constexpr char kLastTrackId[] = "SELECT coalesce(max(id), 0) FROM tracks";

// tracks.missing
inline constexpr int kPresent = 0;
inline constexpr int kFileMissing = 1;    // the file is gone from its folder
inline constexpr int kFolderMissing = 2;  // the library folder itself is not there

}  // namespace library
