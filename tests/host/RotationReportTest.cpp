// What the host is told: how long each singer waits, which queued songs went missing
// before their turn, the tracks' lengths from their files, and the night's log as CSV.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/NightLog.h"
#include "host/TrackLength.h"
#include "tests/host/RotationFixture.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;

namespace host {
namespace {

using RotationReportTest = RotationFixture;

std::string ReadAll(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(RotationReportTest, TrackLengthsFromTheFiles) {
    struct LengthCase {
        std::string strPath;
        std::optional<int64_t> nMs;
    };
    const std::string strBin = Put("image.BIN");
    fs::resize_file(strBin, 2448 * 75 * 90);
    const std::string strZip = Tree("pack.zip");
    ASSERT_TRUE(ziptest::WriteZip(strZip, {{"Song.mp3", ziptest::Pattern(500, 1)},
                                           {"Song.CDG", ziptest::Pattern(7200 * 3 + 3600, 2)}}));
    const std::string strNoCdgZip = Tree("nocdg.zip");
    ASSERT_TRUE(ziptest::WriteZip(strNoCdgZip, {{"Song.mp3", ziptest::Pattern(500, 1)}}));
    const LengthCase cases[] = {
        {PutCdg("three.cdg", 180), 180000},
        {Put("odd.Cdg", 7200 + 72), 1010},
        {Put("empty.cdg", 0), 0},
        {strBin, 90000},
        {strZip, 3500},
        {strNoCdgZip, std::nullopt},
        {Put("notes.txt", 7200), std::nullopt},
        {Put("broken.zip", 300), std::nullopt},
        {Tree("absent.cdg"), std::nullopt},
    };
    for (const LengthCase& lengthCase : cases) {
        EXPECT_EQ(TrackLengthMs(lengthCase.strPath), lengthCase.nMs) << lengthCase.strPath;
    }
}

TEST_F(RotationReportTest, EveryoneWaitsForTheSongsBeforeTheirTurn) {
    const int64_t nA = m_pRotation->AddSinger("A");
    const int64_t nB = m_pRotation->AddSinger("B");
    const int64_t nC = m_pRotation->AddSinger("C");
    const int64_t nD = m_pRotation->AddSinger("D");
    const int64_t nE = m_pRotation->AddSinger("E");
    const auto queue = [&](int64_t nSinger, const std::string& strPath) {
        SongRequest request;
        request.strPath = strPath;
        m_pRotation->AddSong(nSinger, request);
    };
    queue(nA, PutCdg("a1.cdg", 180));
    queue(nA, PutCdg("a2.cdg", 100));
    queue(nB, PutCdg("b1.cdg", 120));
    queue(nC, PutCdg("c1.cdg", 200));
    queue(nE, Put("e1.mp4"));  // no length to be told: the default counts
    queue(nE, PutCdg("e2.cdg", 60));
    m_pRotation->SetAway(nC, true);
    // A sings now; 30 s of it are left.
    const auto started = m_pRotation->StartNext();
    ASSERT_TRUE(started);
    const auto waits = m_pRotation->Waits(30000);
    ASSERT_EQ(waits.size(), 5u);
    // Round order from B: B (120 s), C away, D nothing, E (default 240 s), then A's second.
    EXPECT_EQ(waits[1].singer.nId, nB);
    EXPECT_TRUE(waits[1].bWaiting);
    EXPECT_EQ(waits[1].nWaitMs, 30000);
    EXPECT_FALSE(waits[1].bLengthGuessed);
    EXPECT_FALSE(waits[2].bWaiting);  // away
    EXPECT_EQ(waits[3].singer.nId, nD);
    EXPECT_FALSE(waits[3].bWaiting);  // nothing queued
    EXPECT_EQ(waits[4].nWaitMs, 30000 + 120000);
    EXPECT_FALSE(waits[4].bLengthGuessed);
    EXPECT_EQ(waits[0].singer.nId, nA);
    EXPECT_EQ(waits[0].nWaitMs, 30000 + 120000 + 240000);
    EXPECT_TRUE(waits[0].bLengthGuessed);
    // C back: C's turn comes before D's and E's, and E waits for it.
    m_pRotation->SetAway(nC, false);
    const auto back = m_pRotation->Waits(0);
    EXPECT_EQ(back[2].nWaitMs, 120000);
    EXPECT_EQ(back[4].nWaitMs, 120000 + 200000);
    EXPECT_EQ(back[0].nWaitMs, 120000 + 200000 + 240000);
}

TEST_F(RotationReportTest, MissingTracksAreToldBeforeTheirTurn) {
    const int64_t nA = m_pRotation->AddSinger("A");
    const int64_t nB = m_pRotation->AddSinger("B");
    const int64_t nC = m_pRotation->AddSinger("C");
    const auto queue = [&](int64_t nSinger, const std::string& strPath) {
        SongRequest request;
        request.strPath = strPath;
        return m_pRotation->AddSong(nSinger, request);
    };
    queue(nA, Put("drive/a1.cdg"));
    const int64_t nA2 = queue(nA, Put("drive/a2.cdg"));
    queue(nB, Put("here/b1.cdg"));
    const int64_t nC1 = queue(nC, Put("drive/c1.cdg"));
    EXPECT_TRUE(m_pRotation->MissingSongs().empty());
    m_pRotation->SetAway(nC, true);
    fs::remove_all(Tree("drive"));  // the drive is unplugged
    auto missing = m_pRotation->MissingSongs();
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[0].turn.singer.nId, nA);
    EXPECT_EQ(missing[0].nTurnsAhead, 0u);
    EXPECT_EQ(missing[1].turn.song.nId, nC1);  // away, but told all the same
    EXPECT_EQ(missing[1].nTurnsAhead, 2u);
    EXPECT_EQ(missing[2].turn.song.nId, nA2);
    EXPECT_EQ(missing[2].nTurnsAhead, 2u);
    // The rotation does not skip them by itself: A is still up next with the missing song.
    ASSERT_TRUE(m_pRotation->NextUp());
    EXPECT_EQ(m_pRotation->NextUp()->singer.nId, nA);
    // The host agrees to skip A's; the log says so, and A's next song is A's turn.
    m_pRotation->SkipSong(missing[0].turn.song.nId);
    const auto history = m_pRotation->History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, EOutcome::Skipped);
    EXPECT_EQ(history[0].strPath, Tree("drive/a1.cdg"));
    EXPECT_FALSE(m_pRotation->Current());
    EXPECT_EQ(m_pRotation->NextUp()->song.nId, nA2);
    for (const MissingSong& gone : m_pRotation->MissingSongs()) {
        m_pRotation->RemoveSong(gone.turn.song.nId);
    }
    EXPECT_TRUE(m_pRotation->MissingSongs().empty());
    EXPECT_EQ(m_pRotation->NextUp()->singer.nId, nB);
    EXPECT_THROW(m_pRotation->SkipSong(nA2), RotationError);
}

TEST_F(RotationReportTest, TheNightsLogAsCsv) {
    const int64_t nA = m_pRotation->AddSinger("Ann, the \"Voice\"");
    const int64_t nB = m_pRotation->AddSinger("=SUM(A1)");
    SongRequest request;
    request.strPath = Put("Duet, part 1.cdg");
    request.nKey = 2;
    m_pRotation->AddSong(nA, request);
    request.strPath = Put("solo.cdg");
    request.nKey = -1;
    m_pRotation->AddSong(nB, request);
    m_nNow = 1765620000;  // 2025-12-13 10:00:00 UTC
    auto started = m_pRotation->StartNext();
    m_nNow += 185;
    m_pRotation->Finish(started->nId, EOutcome::Sung);
    started = m_pRotation->StartNext();
    const std::string strTarget = Tree("logs/night.csv");
    fs::create_directories(Tree("logs"));
    // A temporary of an export killed earlier goes; one of a live process would stay.
    const std::string strStale = strTarget + ".part-999999999";
    std::ofstream(strStale) << "half";
    std::string strError;
    ASSERT_TRUE(ExportNightLog(m_pRotation->History(), strTarget, strError)) << strError;
    EXPECT_FALSE(fs::exists(strStale));
    EXPECT_EQ(ziptest::ListFiles(Tree("logs")), std::vector<std::string>{"night.csv"});
    EXPECT_EQ(ReadAll(strTarget),
              "started,ended,singer,artist,title,key,outcome,file\r\n"
              "2025-12-13T10:00:00Z,2025-12-13T10:03:05Z,\"Ann, the \"\"Voice\"\"\",,"
              "\"Duet, part 1\",+2,sung,\"" +
                  Tree("Duet, part 1.cdg") +
                  "\"\r\n"
                  "2025-12-13T10:03:05Z,,'=SUM(A1),,solo,-1,singing," +
                  Tree("solo.cdg") + "\r\n");
    // The night so far, from a time on.
    EXPECT_EQ(m_pRotation->History(1765620100).size(), 1u);
    EXPECT_TRUE(m_pRotation->History(1765620186).empty());
    // A folder that cannot be written: a reason, and nothing left behind.
    EXPECT_FALSE(ExportNightLog(m_pRotation->History(), Tree("absent/night.csv"), strError));
    EXPECT_NE(strError.find("absent"), std::string::npos) << strError;
    EXPECT_FALSE(fs::exists(Tree("absent")));
}

}  // namespace
}  // namespace host
