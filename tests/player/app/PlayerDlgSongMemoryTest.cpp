// Songs remembering their key, tempo and sync offset through the real dialog and a real
// library file: restored with a notice when a song (or a moved copy) opens again, mended when
// the file holds nonsense, and never in the way when the library cannot be used.
#include <filesystem>
#include <fstream>

#include <QMenu>

#include "library/LibraryDb.h"
#include "library/LibraryPath.h"
#include "library/SongMemory.h"
#include "library/Sqlite.h"
#include "player/app/KaraokeControls.h"
#include "player/app/SongMemoryControls.h"
#include "tests/player/app/DlgFixture.h"
#include "tindlib/PitchShifter.h"

namespace fs = std::filesystem;

namespace {

using namespace testtracks;

// Fixture whose helpers reach the dialog's karaoke and song-memory controls and read or write the
// library through connections of their own. Tests therefore check what actually reached the file,
// not only what the dialog holds.
class SongMemoryTest : public PlayerFixture {
protected:
    CKaraokeControls& Karaoke() { return *m_pDlg->GetKaraoke(); }
    CSongMemoryControls& Memory() { return *m_pDlg->GetSongMemory(); }
    // The offset the karaoke controls apply right now. Each LyricsLater step adds 10 ms, so
    // Later(3) gives 30 and Later(5) gives 50.
    int Sync() { return Karaoke().GetSettings().nSyncOffsetMs; }
    // Issues the command nSteps times, as repeated presses would. Each step is a separate change
    // that song memory may store.
    void Later(int nSteps) {
        for (int i = 0; i < nSteps; ++i) {
            Karaoke().Execute(EKaraokeCommand::LyricsLater);
        }
    }
    // A song of its own content: the red comes at dRed.
    std::string Song(const char* pszName, double dRed) { return MakeTrack(pszName, dRed, 5, 6, 6); }
    // The same path the dialog's library uses. That is why Row sees what the dialog wrote, and why
    // the no-library test can block its folder.
    static std::string DbPath() { return library::DefaultLibraryPath(); }
    // The row the library holds for a packet file, read by a connection of the test's own.
    std::optional<library::SongMemoryRow> Row(const std::string& strTrack) {
        library::OpenResult opened = library::CLibraryDb::Open(DbPath());
        EXPECT_TRUE(opened.pLibrary) << opened.strMessage;
        return library::CSongMemory(*opened.pLibrary).Get(library::SongContentKey(strTrack));
    }
    // Writes raw text into every column, past any range checks, so tests can plant values such as
    // "abc" or "5000". INSERT OR REPLACE overwrites an existing row for the same key, and
    // updated_at is fixed at 0.
    void Store(const std::string& strTrack, const char* pszKey, const char* pszTempo,
               const char* pszSync) {
        library::OpenResult opened = library::CLibraryDb::Open(DbPath());
        ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
        library::CStatement insert(
            opened.pLibrary->Db(),
            "INSERT OR REPLACE INTO song_memory(content_key, key_semitones, tempo_percent, "
            "sync_offset_ms, updated_at) VALUES (?, ?, ?, ?, 0)");
        insert.Bind(1, library::SongContentKey(strTrack))
            .Bind(2, pszKey)
            .Bind(3, pszTempo)
            .Bind(4, pszSync);
        // The row is written here, before the dialog opens the song.
        insert.Step();
    }
    // Builds a new context menu on each call, so its texts reflect the current settings. The
    // unique_ptr deletes the menu afterwards.
    QStringList MenuTexts() {
        std::unique_ptr<QMenu> pMenu(m_pDlg->CreateContextMenu());
        QStringList texts;
        for (QAction* pAction : pMenu->actions()) {
            texts << pAction->text();
        }
        return texts;
    }
};

TEST_F(SongMemoryTest, ASongOpenedAgainOrMovedGetsItsValuesBackAndAnotherStartsFresh) {
    ASSERT_TRUE(Memory().IsPerSong()) << "the default";
    const std::string strFirst = Song("first", 0.3);
    m_pDlg->OpenTrack(strFirst);
    Later(3);
    // Key steps only apply when the pitch shifter is there. Without it the test skips KeyUp and
    // expects the stored key to stay "0".
    const bool bKey = tindlib::CPitchShifter::IsAvailable();
    if (bKey) {
        Karaoke().Execute(EKaraokeCommand::KeyUp);
        Karaoke().Execute(EKaraokeCommand::KeyUp);
    }
    ASSERT_EQ(Sync(), 30);
    EXPECT_TRUE(MenuTexts().contains(QStringLiteral("Lyrics: +30 ms"))) << "the menu says";
    // Read right after the changes, with the song still open, so storing happens as values change,
    // not when the song closes.
    const auto row = Row(strFirst);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->sync, "30");
    EXPECT_EQ(row->key, bKey ? "2" : "0");

    // A song without a row starts at zero offset and the original key.
    m_pDlg->OpenTrack(Song("second", 0.4));
    EXPECT_EQ(Sync(), 0) << "another song does not inherit the last one's";
    EXPECT_EQ(Karaoke().GetSettings().nKeySemitones, 0);
    EXPECT_TRUE(MenuTexts().contains(QStringLiteral("Key: original")));

    // The first song, moved and renamed.
    const std::string strMoved = m_pFolder->Path("moved.cdg");
    // The folder may not exist yet. The rename keeps the same bytes, so the content key, and with
    // it the stored row, still matches.
    fs::create_directories(fs::path(strMoved).parent_path());
    fs::rename(strFirst, strMoved);
    m_pDlg->OpenTrack(strMoved);
    EXPECT_EQ(Sync(), 30);
    // The notice lists key before lyrics, each with its sign, then "as last time".
    EXPECT_EQ(Karaoke().GetNoticeText(), bKey
                                             ? QStringLiteral("Key +2, lyrics +30 ms, as last time")
                                             : QStringLiteral("Lyrics +30 ms, as last time"));
    if (bKey) {
        EXPECT_EQ(m_pApp->GetPlaybackManager().GetKeySemitones(), 2) << "heard in its key";
        EXPECT_TRUE(MenuTexts().contains(QStringLiteral("Key: +2")));
    }
}

// Key "abc" cannot be read and stays 0. Tempo 40 is brought down to its top of 25, and sync 5000
// to its top of 1000. The notice names the restored values first, then each mend in key, tempo,
// lyrics order, and the row is rewritten with the mended values.
TEST_F(SongMemoryTest, StoredNonsenseIsBroughtInSaidAndStoredBackInRange) {
    const std::string strSong = Song("song", 0.3);
    Store(strSong, "abc", "40", "5000");
    m_pDlg->OpenTrack(strSong);
    EXPECT_EQ(Sync(), 1000);
    EXPECT_EQ(Memory().GetTempo(), 25);
    EXPECT_EQ(Karaoke().GetSettings().nKeySemitones, 0);
    EXPECT_EQ(Karaoke().GetNoticeText(),
              QStringLiteral("Tempo +25 %, lyrics +1000 ms, as last time; key unreadable, left "
                             "at 0; tempo out of range, brought in; lyrics timing out of range, "
                             "brought in"));
    const auto row = Row(strSong);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->key, "0");
    EXPECT_EQ(row->tempo, "25");
    EXPECT_EQ(row->sync, "1000");
}

// The hook receives every tempo applied on opening a song: -10 restored, then 0 when a song with
// no memory opens, then the 15 that SetTempo stored at once.
TEST_F(SongMemoryTest, TheTempoIsRestoredThroughItsHookAndRemembered) {
    std::vector<int> applied;
    Memory().SetTempoHook([&](int nPercent) { applied.push_back(nPercent); });
    const std::string strSong = Song("song", 0.3);
    Store(strSong, "0", "-10", "0");
    m_pDlg->OpenTrack(strSong);
    EXPECT_EQ(applied, std::vector<int>{-10});
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Tempo -10 %, as last time"));
    Memory().SetTempo(15);
    EXPECT_EQ(Row(strSong)->tempo, "15");
    m_pDlg->OpenTrack(Song("other", 0.4));
    EXPECT_EQ(applied, (std::vector<int>{-10, 0}));
    m_pDlg->OpenTrack(strSong);
    EXPECT_EQ(applied, (std::vector<int>{-10, 0, 15}));
}

// Two TempoSlower steps give -10, so each step is 5 %. The value is stored, shown in the menu,
// dropped for the next song and restored with a notice.
TEST_F(SongMemoryTest, TheTempoChosenInTheMenuIsHeardRememberedAndShown) {
    if (!tindlib::CPitchShifter::IsAvailable()) {
        GTEST_SKIP() << "no key change library";
    }
    const std::string strSong = Song("song", 0.3);
    m_pDlg->OpenTrack(strSong);
    Karaoke().Execute(EKaraokeCommand::TempoSlower);
    Karaoke().Execute(EKaraokeCommand::TempoSlower);
    EXPECT_EQ(Karaoke().GetTempoPercent(), -10);
    EXPECT_EQ(Row(strSong)->tempo, "-10");
    EXPECT_TRUE(MenuTexts().contains(QStringLiteral("Tempo: -10 %")));
    m_pDlg->OpenTrack(Song("other", 0.4));
    EXPECT_EQ(Karaoke().GetTempoPercent(), 0) << "the next song does not inherit the tempo";
    EXPECT_TRUE(MenuTexts().contains(QStringLiteral("Tempo: normal")));
    m_pDlg->OpenTrack(strSong);
    EXPECT_EQ(Karaoke().GetTempoPercent(), -10);
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Tempo -10 %, as last time"));
}

TEST_F(SongMemoryTest, ALockedLibraryIsSaidOnceAndTheChangeIsStoredOnceItCanBe) {
    const std::string strSong = Song("song", 0.3);
    m_pDlg->OpenTrack(strSong);
    // After opening, the song may have no row yet, or one with zero sync.
    ASSERT_TRUE(Row(strSong) == std::nullopt || Row(strSong)->sync == "0");
    // A second connection takes the write lock with BEGIN IMMEDIATE, so the dialog's writes fail
    // until the ROLLBACK.
    auto pOther = std::make_unique<library::CSqlite>(DbPath(), false);
    pOther->Exec("BEGIN IMMEDIATE");
    // Playback still applies 20 ms. The karaoke notice shows only the value, while the dialog's
    // notice and tooltip report that it was not saved.
    Later(2);
    EXPECT_EQ(Sync(), 20) << "the change is heard all the same";
    EXPECT_EQ(Karaoke().GetNoticeText(), QStringLiteral("Lyrics +20 ms"));
    EXPECT_EQ(m_pDlg->GetNotice(), QStringLiteral("Song memory not saved"));
    EXPECT_TRUE(
        m_pDlg->GetDlgItem(IDC_NOTICE)->toolTip().contains(QStringLiteral("cannot be written")));
    Later(1);
    // More than 30 recorded frames while the library stays locked show that the failed write does
    // not stall playback.
    EXPECT_TRUE(WaitFor([&] { return m_recorder.Count() > 30; })) << "the song plays on";
    pOther->Exec("ROLLBACK");
    pOther.reset();
    // Once the lock is gone, the next change stores the full current value of 40, including the
    // steps taken while writing failed.
    Later(1);
    EXPECT_EQ(Row(strSong)->sync, "40");
}

TEST_F(SongMemoryTest, WithoutALibraryTheSongsPlayOnAndItIsSaidOnce) {
    // The library's folder cannot be made: a file stands where it should be when the
    // player starts.
    m_pDlg.reset();
    // The old dialog is destroyed first, so nothing holds the library while its folder is replaced
    // by a plain file.
    const fs::path folder = fs::path(DbPath()).parent_path();
    fs::remove_all(folder);
    { std::ofstream(folder.string()) << "not a folder"; }
    m_pDlg = std::make_unique<CPlayerDlg>();
    Watch(*m_pDlg);
    m_pDlg->show();
    // The start notice stays in place. The problem is only reported when a track opens.
    EXPECT_EQ(m_pDlg->GetNotice(), QStringLiteral("\u00a9 2026 Brindle")) << "said with a track";
    m_pDlg->OpenTrack(Song("first", 0.3));
    EXPECT_EQ(m_pDlg->GetNotice(), QStringLiteral("Song memory not available"));
    const QString strProblem = m_pDlg->GetDlgItem(IDC_NOTICE)->toolTip();
    EXPECT_TRUE(strProblem.startsWith(QStringLiteral("Songs do not remember")))
        << strProblem.toStdString();
    EXPECT_EQ(Memory().GetLastProblem(), strProblem);
    // Without a library the offset still changes. It is only not remembered.
    Later(1);
    EXPECT_EQ(Sync(), 10);
    m_pDlg->OpenTrack(Song("second", 0.4));
    // The second song does not repeat the notice, and playback still reaches the red.
    EXPECT_NE(m_pDlg->GetNotice(), QStringLiteral("Song memory not available")) << "said once";
    EXPECT_TRUE(WaitFor([&] { return Centre() == kRed; })) << "and it plays";
}

// Turns per-song memory off in the constructor, which gtest runs before SetUp.
class OneForAllTest : public SongMemoryTest {
protected:
    OneForAllTest() { m_bPerSongMemory = false; }
};

// In this mode the 50 ms from five steps carry over to the next song, and the library file is
// never created.
TEST_F(OneForAllTest, TheValuesStayFromSongToSongAndNothingIsStored) {
    EXPECT_FALSE(Memory().IsPerSong());
    const std::string strFirst = Song("first", 0.3);
    m_pDlg->OpenTrack(strFirst);
    Later(5);
    m_pDlg->OpenTrack(Song("second", 0.4));
    EXPECT_EQ(Sync(), 50);
    EXPECT_FALSE(fs::exists(DbPath())) << "the library is not even opened";
}

}  // namespace
