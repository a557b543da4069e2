// The rotation's tables, in the song library's file but versioned on their own: the
// library's PRAGMA user_version belongs to the library, so the rotation keeps its version
// in rotation_meta, and either can change without the other's migration.
#pragma once

namespace host {

// The rotation schema this program writes; a file with a higher one is never written.
inline constexpr int kRotationSchemaVersion = 1;

// rotation_singers.position is the host's list; rotation_meta 'cursor' names the singer the
// round goes on from (0: the top). rotation_history holds every song started:
// ended_at NULL while it is being sung (one at most).
inline constexpr char kRotationSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS rotation_meta(
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TABLE rotation_singers(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL,
    away INTEGER NOT NULL DEFAULT 0,
    added_at INTEGER NOT NULL
);
CREATE TABLE rotation_queue(
    id INTEGER PRIMARY KEY,
    singer_id INTEGER NOT NULL REFERENCES rotation_singers(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    track_id INTEGER,
    path TEXT NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    key_shift INTEGER NOT NULL DEFAULT 0,
    length_ms INTEGER
);
CREATE INDEX rotation_queue_by_singer ON rotation_queue(singer_id, position);
CREATE TABLE rotation_history(
    id INTEGER PRIMARY KEY,
    singer_id INTEGER NOT NULL,
    singer_name TEXT NOT NULL,
    track_id INTEGER,
    path TEXT NOT NULL,
    artist TEXT NOT NULL,
    title TEXT NOT NULL,
    key_shift INTEGER NOT NULL,
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    outcome TEXT
);
CREATE UNIQUE INDEX rotation_one_singing ON rotation_history((ended_at IS NULL))
    WHERE ended_at IS NULL;
)SQL";

}  // namespace host
