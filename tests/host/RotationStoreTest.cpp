// The rotation in the song library's file: it shares the file without touching the
// library, keeps its own schema version, writes each song's end once, and says so plainly
// when another program holds the file.
#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "host/RotationSchema.h"
#include "library/LibraryDb.h"
#include "library/Sqlite.h"
#include "tests/host/RotationFixture.h"

namespace host {
namespace {

using RotationStoreTest = RotationFixture;

// A track in the library's own tables, as a scan would leave it.
int64_t InsertTrack(const std::string& strDb, const std::string& strPath) {
    // INSERT OR IGNORE lets repeated calls reuse folder 1 rather than fail on its id.
    library::CSqlite db(strDb, false);
    db.Exec("INSERT OR IGNORE INTO folders(id, path) VALUES (1, '/songs')");
    library::CStatement insert(db,
                               "INSERT INTO tracks(folder_id, path, kind, artist, title, size, "
                               "mtime) VALUES (1, ?, 'cdg', 'The Band', 'The Song', 96, 0)");
    insert.Bind(1, strPath);
    insert.Step();
    // Returns the new track's row id, which a song request can then refer to.
    return db.LastInsertId();
}

TEST_F(RotationStoreTest, SharesTheLibraryFileWithItsOwnVersion) {
    EXPECT_EQ(library::QueryOne(DbPath(), "PRAGMA user_version"),
              std::to_string(library::CLibraryDb::kSchemaVersion));
    EXPECT_EQ(library::QueryOne(DbPath(), "SELECT value FROM rotation_meta WHERE key = 'schema'"),
              std::to_string(kRotationSchemaVersion));
    // The library opens it as its own, and the rotation opens an existing library.
    auto opened = library::CLibraryDb::Open(DbPath());
    ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
    const int64_t nTrack = InsertTrack(DbPath(), Put("lib/Band - Song.cdg"));
    // The rotation is opened again on a file the library has already opened and written, and it
    // must accept it as it is.
    m_pRotation = OpenAgain();
    const int64_t nAnn = m_pRotation->AddSinger("Ann");
    SongRequest request;
    request.nTrackId = nTrack;
    request.nKey = -2;
    m_pRotation->AddSong(nAnn, request);
    const auto queue = m_pRotation->Queue(nAnn);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].nTrackId, nTrack);
    // Path, artist and title come from the library's track row; the request gave only the track id
    // and the key.
    EXPECT_EQ(queue[0].strPath, Tree("lib/Band - Song.cdg"));
    EXPECT_EQ(queue[0].strArtist, "The Band");
    EXPECT_EQ(queue[0].strTitle, "The Song");
    EXPECT_EQ(queue[0].nKey, -2);
}

TEST_F(RotationStoreTest, ANewerRotationIsLeftUntouched) {
    const int64_t nAnn = m_pRotation->AddSinger("Ann");
    // The rotation is closed before its stored schema value is raised to 99, a value this code
    // refuses to open.
    m_pRotation.reset();
    {
        library::CSqlite db(DbPath(), false);
        db.Exec("UPDATE rotation_meta SET value = 99 WHERE key = 'schema'");
    }
    RotationOptions options;
    std::string strError;
    EXPECT_EQ(CRotation::Open(DbPath(), options, strError), nullptr);
    EXPECT_NE(strError.find("schema 99"), std::string::npos) << strError;
    EXPECT_NE(strError.find("untouched"), std::string::npos) << strError;
    // The singer written earlier is still there, so the refused open changed nothing.
    EXPECT_EQ(library::QueryOne(
                  DbPath(), "SELECT name FROM rotation_singers WHERE id = " + std::to_string(nAnn)),
              "Ann");
}

TEST_F(RotationStoreTest, AnotherProgramsFileIsRefused) {
    const std::string strOther = Tree("other.db");
    {
        library::CSqlite db(strOther, true);
        db.Exec("CREATE TABLE notes(x)");
    }
    RotationOptions options;
    std::string strError;
    EXPECT_EQ(CRotation::Open(strOther, options, strError), nullptr);
    EXPECT_NE(strError.find("another program"), std::string::npos) << strError;
    // After the refusal, sqlite_schema still lists only the one table, so no rotation tables were
    // created.
    EXPECT_EQ(library::QueryOne(strOther, "SELECT count(*) FROM sqlite_schema"), "1");
}

TEST_F(RotationStoreTest, TheEndOfASongIsWrittenOnce) {
    const int64_t nAnn = m_pRotation->AddSinger("Ann");
    SongRequest request;
    request.strPath = Put("a.cdg");
    request.nKey = 3;
    m_pRotation->AddSong(nAnn, request);
    m_pRotation->AddSong(nAnn, request);
    // pOther is a second connection to the same file.
    auto pOther = OpenAgain();
    m_nNow += 5;
    const auto started = m_pRotation->StartNext();
    ASSERT_TRUE(started);
    // A second program (or a second click) starting too gets the same song.
    const auto startedAgain = pOther->StartNext();
    ASSERT_TRUE(startedAgain);
    // Both starts return the same song id, and the queue drops by one only, so the second start
    // took no further song.
    EXPECT_EQ(startedAgain->nId, started->nId);
    EXPECT_EQ(pOther->Queue(nAnn).size(), 1u);
    m_nNow += 200;
    EXPECT_TRUE(m_pRotation->Finish(started->nId, EOutcome::Sung));
    m_nNow += 1;
    // Only the first Finish returns true. Later ones on the same song, from either connection and
    // with either outcome, return false and leave the stored end as it was.
    EXPECT_FALSE(pOther->Finish(started->nId, EOutcome::Stopped));
    EXPECT_FALSE(m_pRotation->Finish(started->nId, EOutcome::Sung));
    const auto history = m_pRotation->History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].strSingerName, "Ann");
    EXPECT_EQ(history[0].nKey, 3);
    // The start time is the clock after the +5, and the end comes 200 seconds later, after the
    // +200. The +1 before the refused Finish does not show.
    EXPECT_EQ(history[0].nStartedAt, 1765620005);
    EXPECT_EQ(history[0].nEndedAt, 1765620205);
    EXPECT_EQ(history[0].outcome, EOutcome::Sung);
    EXPECT_FALSE(m_pRotation->Current());
    try {
        // An id that never existed throws NotFound instead of returning false as an already-ended
        // song does.
        m_pRotation->Finish(started->nId + 100, EOutcome::Sung);
        ADD_FAILURE() << "an unknown song ended";
    } catch (const RotationError& error) {
        EXPECT_EQ(error.Problem(), ERotationProblem::NotFound);
    }
}

TEST_F(RotationStoreTest, ALockedFileSaysSoAndLosesNothing) {
    const int64_t nAnn = m_pRotation->AddSinger("Ann");
    m_pRotation = OpenAgain(100);
    const std::string strBefore =
        library::QueryOne(DbPath(), "SELECT group_concat(name) FROM rotation_singers");
    {
        library::CSqlite other(DbPath(), false);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so each write the rotation tries
        // meets a locked file until the COMMIT below.
        other.Exec("BEGIN IMMEDIATE");
        other.Exec("INSERT INTO settings(key, value) VALUES ('other', 'kept')");
        // Each attempt must throw Busy, with a message that names the cause and says nothing
        // changed; none may succeed.
        for (const auto& attempt : std::initializer_list<std::function<void()>>{
                 [&] { m_pRotation->AddSinger("Bob"); },
                 [&] { m_pRotation->RenameSinger(nAnn, "Anne"); },
                 [&] { m_pRotation->StartNext(); },
             }) {
            try {
                attempt();
                ADD_FAILURE() << "wrote through another program's lock";
            } catch (const RotationError& error) {
                EXPECT_EQ(error.Problem(), ERotationProblem::Busy);
                EXPECT_NE(std::string(error.what()).find("in use by another program"),
                          std::string::npos)
                    << error.what();
                EXPECT_NE(std::string(error.what()).find("nothing was changed"), std::string::npos);
            }
        }
        // Reading goes on meanwhile.
        EXPECT_EQ(m_pRotation->Singers().size(), 1u);
        other.Exec("COMMIT");
    }
    // Tried again once the other program is done: both programs' writes are there.
    m_pRotation->AddSinger("Bob");
    // After the commit the same AddSinger goes through, and the other connection's settings row
    // sits beside it.
    EXPECT_EQ(library::QueryOne(DbPath(), "SELECT group_concat(name) FROM rotation_singers"),
              strBefore + ",Bob");
    EXPECT_EQ(library::QueryOne(DbPath(), "SELECT value FROM settings WHERE key = 'other'"),
              "kept");
}

TEST_F(RotationStoreTest, OpeningALockedFileSaysSo) {
    const std::string strFresh = Tree("fresh/library.db");
    // A complete library exists first, so the held write lock is the only thing in the way. Open
    // fails while the lock is held with a 100 ms timeout, and the same call succeeds once it is
    // committed.
    ASSERT_NE(library::CLibraryDb::Open(strFresh).pLibrary, nullptr);
    library::CSqlite other(strFresh, false);
    other.Exec("BEGIN IMMEDIATE");
    RotationOptions options;
    options.nBusyTimeoutMs = 100;
    std::string strError;
    EXPECT_EQ(CRotation::Open(strFresh, options, strError), nullptr);
    EXPECT_NE(strError.find("in use by another program"), std::string::npos) << strError;
    other.Exec("COMMIT");
    auto pRotation = CRotation::Open(strFresh, options, strError);
    ASSERT_NE(pRotation, nullptr) << strError;
    EXPECT_TRUE(pRotation->Singers().empty());
}

TEST_F(RotationStoreTest, TwoSingersOfOneNameAreTwoEntries) {
    const int64_t nFirst = m_pRotation->AddSinger("Sam");
    const int64_t nSecond = m_pRotation->AddSinger("Sam");
    // After cleaning, "Sam " matches the other two Sams, so it is labelled "Sam (3)".
    const int64_t nThird = m_pRotation->AddSinger("Sam ");
    EXPECT_NE(nFirst, nSecond);
    SongRequest request;
    request.strPath = Put("s.cdg");
    m_pRotation->AddSong(nSecond, request);
    m_pRotation->SetAway(nFirst, true);
    const auto singers = m_pRotation->Singers();
    ASSERT_EQ(singers.size(), 3u);
    // Repeated names are numbered in the order they signed up; the first keeps the bare name.
    EXPECT_EQ(singers[0].strLabel, "Sam");
    EXPECT_EQ(singers[1].strLabel, "Sam (2)");
    EXPECT_EQ(singers[2].strLabel, "Sam (3)");
    EXPECT_TRUE(singers[0].bAway);
    EXPECT_FALSE(singers[1].bAway);
    EXPECT_EQ(singers[1].nQueued, 1u);
    EXPECT_EQ(singers[2].nId, nThird);
    // Removing the first Sam leaves the second Sam's song in place, and the next turn goes to that
    // song's singer.
    m_pRotation->RemoveSinger(nFirst);
    EXPECT_EQ(m_pRotation->Queue(nSecond).size(), 1u);
    const auto started = m_pRotation->StartNext();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->nSingerId, nSecond);
}

TEST_F(RotationStoreTest, BadRequestsAreRefusedAndChangeNothing) {
    const int64_t nAnn = m_pRotation->AddSinger("Ann");
    SongRequest request;
    request.strPath = Put("a.cdg");
    const int64_t nSong = m_pRotation->AddSong(nAnn, request);
    // Each call must throw the given problem, with a message longer than ten characters.
    const auto expectProblem = [](ERotationProblem problem, const std::function<void()>& fn) {
        try {
            fn();
            ADD_FAILURE() << "accepted";
        } catch (const RotationError& error) {
            EXPECT_EQ(error.Problem(), problem) << error.what();
            EXPECT_GT(std::string(error.what()).size(), 10u);
        }
    };
    // Refused: a 10000-character name, a name of only control characters, invalid UTF-8, keys of
    // 13 and -13, and an empty request with neither path nor track.
    expectProblem(ERotationProblem::Refused,
                  [&] { m_pRotation->AddSinger(std::string(10000, 'A')); });
    expectProblem(ERotationProblem::Refused, [&] { m_pRotation->AddSinger("\n\t"); });
    expectProblem(ERotationProblem::Refused, [&] { m_pRotation->RenameSinger(nAnn, "\xff"); });
    expectProblem(ERotationProblem::Refused, [&] { m_pRotation->SetKey(nSong, 13); });
    request.nKey = -13;
    expectProblem(ERotationProblem::Refused, [&] { m_pRotation->AddSong(nAnn, request); });
    expectProblem(ERotationProblem::Refused, [&] { m_pRotation->AddSong(nAnn, SongRequest{}); });
    SongRequest unknownTrack;
    unknownTrack.nTrackId = 4242;
    // Unknown ids give NotFound: a track absent from the library, and singer or song ids offset by
    // 7 from existing ones.
    expectProblem(ERotationProblem::NotFound, [&] { m_pRotation->AddSong(nAnn, unknownTrack); });
    expectProblem(ERotationProblem::NotFound, [&] { m_pRotation->RemoveSinger(nAnn + 7); });
    expectProblem(ERotationProblem::NotFound, [&] { m_pRotation->MoveToNext(nAnn + 7); });
    expectProblem(ERotationProblem::NotFound, [&] { m_pRotation->RemoveSong(nSong + 7); });
    // The key is reset so that the singer id is the only thing wrong with this request.
    request.nKey = 0;
    expectProblem(ERotationProblem::NotFound, [&] { m_pRotation->AddSong(nAnn + 7, request); });
    // The refused calls left no trace: there is still one singer named Ann, with her one song at
    // key 0.
    const auto singers = m_pRotation->Singers();
    ASSERT_EQ(singers.size(), 1u);
    EXPECT_EQ(singers[0].strName, "Ann");
    ASSERT_EQ(m_pRotation->Queue(nAnn).size(), 1u);
    EXPECT_EQ(m_pRotation->Queue(nAnn)[0].nKey, 0);
    // A long name with control characters is kept, cut, with a word about each.
    std::string strNotice;
    m_pRotation->RenameSinger(nAnn, "Ann\t" + std::string(100, 'n'), &strNotice);
    EXPECT_NE(strNotice.find("control characters"), std::string::npos) << strNotice;
    EXPECT_NE(strNotice.find("cut"), std::string::npos) << strNotice;
    // The tab became a space and the name was cut to 60 characters: "Ann " is 4, plus 56 n's.
    EXPECT_EQ(m_pRotation->Singers()[0].strName, "Ann " + std::string(56, 'n'));
}

}  // namespace
}  // namespace host
