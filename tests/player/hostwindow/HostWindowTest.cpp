// The host window over a real player dialog (offscreen): what the host is told and what is
// kept when the database is held by another program, a song whose file went missing, names
// cut with a word, versions of a song chosen by the preferred brands, tracks dropped on a
// singer, singers dragged into place, and the night's log exported.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>

#include "host/Rotation.h"
#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryPath.h"
#include "library/LibraryScanner.h"
#include "library/SongMemory.h"
#include "library/Sqlite.h"
#include "player/app/KaraokeControls.h"
#include "player/hostwindow/HostWindow.h"
#include "player/hostwindow/RotationTree.h"
#include "player/hostwindow/SearchResults.h"
#include "tests/player/app/DlgFixture.h"

namespace {

using namespace testtracks;

// Three files are versions of Waterloo that differ only by a leading brand prefix, and one is
// Ballad. m_paths maps each name to the path MakeTrack returned. A second CRotation on the same
// database lets tests read and write the rotation alongside the host window.
class HostWindowTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        m_strOldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_pFolder->Path("data")));
        // The path is taken after XDG_DATA_HOME is moved, so it lies inside the test folder.
        m_strDb = library::DefaultLibraryPath();
        std::filesystem::create_directories(m_pFolder->Path("songs"));
        for (const char* pszName : {"ZM0001 - Queen - Waterloo", "SC1234 - Queen - Waterloo",
                                    "CB0042 - Queen - Waterloo", "Band - Ballad"}) {
            m_paths[pszName] =
                MakeTrack((std::string("songs/") + pszName).c_str(), 0.2, 0.4, 1.0, 1.0);
        }
        library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
        ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
        std::string strError;
        ASSERT_TRUE(library::AddFolder(*opened.pLibrary, m_pFolder->Path("songs"), strError))
            << strError;
        library::CLibraryScanner(*opened.pLibrary).ScanAll();
        QSettings().setValue(QStringLiteral("Host/CountdownSeconds"), 600);
        QSettings().setValue(QStringLiteral("Host/AutoPlay"), false);
        m_pDlg->OnHostMode();
        m_pHost = m_pDlg->GetHostWindow();
        ASSERT_NE(m_pHost, nullptr);
        // This is a separate rotation on the same database file, so the window's writes show up
        // through m_pRotation's reads.
        host::RotationOptions options;
        m_pRotation = host::CRotation::Open(m_strDb, options, strError);
        ASSERT_NE(m_pRotation, nullptr) << strError;
    }
    void TearDown() override {
        // The test's own rotation is released before the base fixture tears down the dialog.
        m_pRotation.reset();
        PlayerFixture::TearDown();
        qputenv("XDG_DATA_HOME", m_strOldData);
    }

    // When no singer has the name, this records a failure and returns 0.
    int64_t SingerId(const std::string& strName) {
        for (const host::Singer& singer : m_pRotation->Singers()) {
            if (singer.strName == strName) {
                return singer.nId;
            }
        }
        ADD_FAILURE() << "no singer " << strName;
        return 0;
    }
    // Names are joined by single spaces in rotation order, and the result is empty when there are
    // no singers. The order tests compare whole strings such as "Cy Ann Bob".
    std::string Names() {
        std::string strNames;
        for (const host::Singer& singer : m_pRotation->Singers()) {
            strNames += (strNames.empty() ? "" : " ") + singer.strName;
        }
        return strNames;
    }
    std::vector<std::string> QueuedPaths(int64_t nSinger) {
        std::vector<std::string> paths;
        for (const host::QueuedSong& song : m_pRotation->Queue(nSinger)) {
            paths.push_back(song.strPath);
        }
        return paths;
    }
    // This matches on the id stored under kRotationIdRole rather than on the shown text.
    QTreeWidgetItem* SingerRow(int64_t nSinger) {
        CRotationTree* pTree = m_pHost->Rotation();
        for (int n = 0; n < pTree->topLevelItemCount(); ++n) {
            if (pTree->topLevelItem(n)->data(0, kRotationIdRole).toLongLong() == nSinger) {
                return pTree->topLevelItem(n);
            }
        }
        return nullptr;
    }
    // Activating a search result adds the song to the rotation's current item, so tests select the
    // singer first.
    void Select(int64_t nSinger) {
        QTreeWidgetItem* pRow = SingerRow(nSinger);
        ASSERT_NE(pRow, nullptr);
        m_pHost->Rotation()->setCurrentItem(pRow);
    }

    QByteArray m_strOldData;
    std::string m_strDb;
    std::map<std::string, std::string> m_paths;
    CHostWindow* m_pHost = nullptr;
    std::unique_ptr<host::CRotation> m_pRotation;
};

TEST_F(HostWindowTest, ALockedDatabaseIsSaidAndTheChangesWaitInOrder) {
    {
        // BEGIN IMMEDIATE on a second connection takes SQLite's write lock. The host window's
        // writes cannot go through until the COMMIT below.
        library::CSqlite other(m_strDb, false);
        other.Exec("BEGIN IMMEDIATE");
        m_pHost->AddSinger(QStringLiteral("Ann"));
        m_pHost->AddSinger(QStringLiteral("Bob"));
        EXPECT_EQ(m_pHost->PendingWrites(), 2u);
        EXPECT_TRUE(m_pHost->Status()->text().contains(QStringLiteral("another program")))
            << m_pHost->Status()->text().toStdString();
        QTest::qWait(300);  // ticks meanwhile try and wait again
        EXPECT_EQ(m_pHost->PendingWrites(), 2u);
        EXPECT_EQ(Names(), "");
        other.Exec("COMMIT");
    }
    // Once the lock is gone, the two held writes go through in the order they were made, giving
    // "Ann Bob". The status line then clears.
    ASSERT_TRUE(WaitFor([&] { return m_pHost->PendingWrites() == 0; }));
    EXPECT_EQ(Names(), "Ann Bob");
    EXPECT_TRUE(m_pHost->Status()->text().isEmpty());
    EXPECT_EQ(m_pHost->Rotation()->topLevelItemCount(), 2);
}

TEST_F(HostWindowTest, BadNamesAreCutOrRefusedWithAWord) {
    // Refused, with the reason on the status line.
    m_pHost->AddSinger(QString(10000, QLatin1Char('x')));
    EXPECT_FALSE(m_pHost->Status()->text().isEmpty());
    EXPECT_TRUE(m_pRotation->Singers().empty());
    // Cut, with a word on the notice line.
    m_pHost->AddSinger(QStringLiteral("Ann\x01\nLee"));
    EXPECT_FALSE(m_pHost->Notice()->text().isEmpty());
    for (const host::Singer& singer : m_pRotation->Singers()) {
        EXPECT_EQ(singer.strName.find_first_of("\x01\n"), std::string::npos);
    }
    ASSERT_EQ(m_pRotation->Singers().size(), 1u);
    m_pHost->AddSinger(QStringLiteral("   "));
    EXPECT_FALSE(m_pHost->Status()->text().isEmpty());
    EXPECT_EQ(m_pRotation->Singers().size(), 1u);
}

TEST_F(HostWindowTest, DoubleClickAddsTheVersionThePreferredBrandsChoose) {
    m_pHost->AddSinger(QStringLiteral("Ann"));
    const int64_t nAnn = SingerId("Ann");
    // The setting and the box are both set, and editingFinished is emitted so the window rereads
    // the brands. The three Waterloo files are grouped into one result row with two children.
    // Activating that row queues the version the brand list picks for the selected singer.
    const auto choose = [&](const QString& strBrands) {
        QSettings().setValue(QStringLiteral("Host/Brands"), strBrands);
        QLineEdit* pBrands = m_pHost->BrandsBox();
        pBrands->setText(strBrands);
        emit pBrands->editingFinished();
        m_pHost->SearchBox()->setText(QStringLiteral("waterloo"));
        ASSERT_EQ(m_pHost->Results()->topLevelItemCount(), 1) << "the versions are one song";
        QTreeWidgetItem* pSong = m_pHost->Results()->topLevelItem(0);
        EXPECT_EQ(pSong->childCount(), 2);
        Select(nAnn);
        emit m_pHost->Results()->itemActivated(pSong, 0);
    };
    // Worked through: "CB, SC" queues the CB0042 file, "SC" the SC1234 file and "ZM" the ZM0001
    // file. The first listed brand that has a version wins, and the queue keeps that order.
    choose(QStringLiteral("CB, SC"));
    choose(QStringLiteral("SC"));
    choose(QStringLiteral("ZM"));
    const std::vector<std::string> expected = {m_paths["CB0042 - Queen - Waterloo"],
                                               m_paths["SC1234 - Queen - Waterloo"],
                                               m_paths["ZM0001 - Queen - Waterloo"]};
    EXPECT_EQ(QueuedPaths(nAnn), expected);
}

TEST_F(HostWindowTest, TracksDropOnASingerAndSingersDragIntoPlace) {
    for (const char* pszName : {"Ann", "Bob", "Cy"}) {
        m_pHost->AddSinger(QString::fromLatin1(pszName));
    }
    const int64_t nBob = SingerId("Bob");
    m_pHost->SearchBox()->setText(QStringLiteral("ballad"));
    ASSERT_EQ(m_pHost->Results()->topLevelItemCount(), 1);
    const std::optional<int64_t> nTrack =
        CSearchResults::TrackOf(m_pHost->Results()->topLevelItem(0));
    ASSERT_TRUE(nTrack);
    CRotationTree* pTree = m_pHost->Rotation();
    // Item rectangles are valid only after layout, and both the SingerAt check and the drop point
    // rely on them.
    pTree->doItemsLayout();
    ASSERT_EQ(pTree->SingerAt(pTree->visualItemRect(SingerRow(nBob)).center()), nBob);
    QMimeData data;
    // The drag payload is the track id as decimal text under kTrackMimeType.
    data.setData(kTrackMimeType, QByteArray::number(static_cast<qlonglong>(*nTrack)));
    const QPoint at = pTree->visualItemRect(SingerRow(nBob)).center();
    // As a drag arrives: it enters, moves over the singer and is dropped.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pTree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pTree->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pTree->viewport(), &drop);
    EXPECT_EQ(QueuedPaths(nBob), std::vector<std::string>{m_paths["Band - Ballad"]});
    // A drop between rows, on no singer, adds nothing.
    QDropEvent nowhere(QPoint(5, pTree->viewport()->height() - 2), Qt::CopyAction, &data,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pTree->viewport(), &nowhere);
    // The stray drop lands just above the viewport's bottom edge, below the three rows. Ann at
    // index 0 and Cy at index 2 must still have nothing queued.
    EXPECT_EQ(m_pRotation->Singers()[0].nQueued + m_pRotation->Singers()[2].nQueued, 0u);

    // Moving Cy to position 0 pushes the others down, from "Ann Bob Cy" to "Cy Ann Bob", in both
    // the database and the tree.
    m_pHost->MoveSinger(SingerId("Cy"), 0);
    EXPECT_EQ(Names(), "Cy Ann Bob");
    EXPECT_EQ(pTree->topLevelItem(0)->text(0), QStringLiteral("Cy"));
}

TEST_F(HostWindowTest, AMissingSongIsAskedAboutAndSkippedOnlyWhenTheHostAgrees) {
    m_pHost->AddSinger(QStringLiteral("Ann"));
    const int64_t nAnn = SingerId("Ann");
    host::SongRequest first;
    first.strPath = m_paths["Band - Ballad"];
    const int64_t nFirst = m_pRotation->AddSong(nAnn, first);
    host::SongRequest second;
    second.strPath = m_paths["SC1234 - Queen - Waterloo"];
    const int64_t nSecond = m_pRotation->AddSong(nAnn, second);
    std::filesystem::remove(first.strPath);
    std::filesystem::remove(second.strPath);
    // Both files are deleted. The check reports them asynchronously, in queue order.
    m_pHost->CheckMissing();
    ASSERT_TRUE(WaitFor([&] { return m_pHost->AskedMissing().size() == 2; }));
    EXPECT_EQ(m_pHost->AskedMissing()[0].turn.song.nId, nFirst);
    // Keep leaves the first song queued. Skip removes the second and records it in the history as
    // Skipped.
    m_pHost->KeepMissing(nFirst);
    m_pHost->SkipMissing(nSecond);
    EXPECT_TRUE(m_pHost->AskedMissing().empty());
    EXPECT_EQ(QueuedPaths(nAnn), std::vector<std::string>{first.strPath});
    ASSERT_EQ(m_pRotation->History().size(), 1u);
    EXPECT_EQ(m_pRotation->History()[0].outcome, host::EOutcome::Skipped);
    // Kept: not asked again by the check, but its turn plays nothing and asks again.
    m_pHost->CheckMissing();
    QTest::qWait(300);
    EXPECT_TRUE(m_pHost->AskedMissing().empty());
    // The kept song's turn loads no file. It asks about the song again and holds the night, and
    // the queue is unchanged.
    m_pHost->StartNow();
    ASSERT_EQ(m_pHost->AskedMissing().size(), 1u);
    EXPECT_EQ(m_pHost->AskedMissing()[0].turn.song.nId, nFirst);
    EXPECT_EQ(m_pHost->Controller()->Phase(), host::ENightPhase::Held);
    EXPECT_TRUE(m_pDlg->GetPath().empty());
    EXPECT_EQ(QueuedPaths(nAnn).size(), 1u);
}

TEST_F(HostWindowTest, TheQueuedKeyWinsOverTheSongsMemoryAndTheLastSongKeepsItsOwn) {
    if (!m_pDlg->GetKaraoke()->IsKeyChangeAvailable(nullptr)) {
        GTEST_SKIP() << "no key change library";
    }
    // Content of its own: the songs of the library share one, and a song is known by it.
    const std::string strBallad = MakeTrack("Band - Other Ballad", 0.3, 0.5, 1.0, 1.0);
    const std::string strWaterloo = m_paths["SC1234 - Queen - Waterloo"];
    {
        library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
        ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
        // The song memory remembers +5 for Waterloo, while Bob queues it at -2.
        library::CSongMemory(*opened.pLibrary).Set(library::SongContentKey(strWaterloo), 5, 0, 0);
    }
    m_pHost->AddSinger(QStringLiteral("Ann"));
    m_pHost->AddSinger(QStringLiteral("Bob"));
    host::SongRequest ballad;
    ballad.strPath = strBallad;
    ballad.nKey = 0;
    m_pRotation->AddSong(SingerId("Ann"), ballad);
    host::SongRequest waterloo;
    waterloo.strPath = strWaterloo;
    waterloo.nKey = -2;
    m_pRotation->AddSong(SingerId("Bob"), waterloo);
    // Ann's ballad plays first at key 0. StopSong followed by StartNow moves on to Bob's turn.
    m_pHost->StartNow();
    ASSERT_EQ(m_pDlg->GetPath(), strBallad);
    EXPECT_EQ(m_pDlg->GetKaraoke()->GetSettings().nKeySemitones, 0);
    m_pHost->StopSong();
    m_pHost->StartNow();
    ASSERT_EQ(m_pDlg->GetPath(), strWaterloo);
    EXPECT_EQ(m_pDlg->GetKaraoke()->GetSettings().nKeySemitones, -2)
        << "the singer's key, not the +5 the song remembers";
    library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
    ASSERT_NE(opened.pLibrary, nullptr) << opened.strMessage;
    const auto ballRow =
        library::CSongMemory(*opened.pLibrary).Get(library::SongContentKey(strBallad));
    // A missing row or a row with no key both count as "0". Only a stored key other than "0"
    // fails.
    EXPECT_EQ(ballRow ? ballRow->key.value_or("0") : "0", "0")
        << "the last song's memory is not given the next key";
}

TEST_F(HostWindowTest, TheNightsLogIsExported) {
    // The name holds a comma and double quotes. The CSV checked below wraps the field in quotes
    // and doubles each inner quote: "Ann, ""the"" Singer".
    m_pHost->AddSinger(QStringLiteral("Ann, \"the\" Singer"));
    m_pHost->AddTrack(SingerId("Ann, \"the\" Singer"), *CSearchResults::TrackOf([&] {
                          m_pHost->SearchBox()->setText(QStringLiteral("ballad"));
                          return m_pHost->Results()->topLevelItem(0);
                      }()),
                      3);
    m_pHost->StartNow();
    EXPECT_EQ(m_pDlg->GetPath(), m_paths["Band - Ballad"]);
    EXPECT_TRUE(m_pHost->Notice()->text().contains(QStringLiteral("+3")))
        << m_pHost->Notice()->text().toStdString();
    m_pHost->StopSong();
    const std::string strTarget = m_pFolder->Path("night.csv");
    // The file chooser is replaced so that ExportLog writes to a known path without a dialog. The
    // file is read right after, so the export finishes before ExportLog returns.
    m_pHost->SetFileChooser([&] { return QString::fromStdString(strTarget); });
    m_pHost->ExportLog();
    std::ifstream in(strTarget);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"Ann, \"\"the\"\" Singer\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Ballad"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("stopped"), std::string::npos) << text.str();
}

}  // namespace
