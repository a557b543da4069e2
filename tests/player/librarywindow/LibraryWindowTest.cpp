// The library window on its own: filtering as typed, a background scan that leaves the
// window working, missing tracks greyed and not chosen, a library that cannot be opened.
#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "player/librarywindow/LibraryWindow.h"
#include "tests/library/LibraryFixture.h"
#include "tests/player/archive/ZipBuilder.h"
#include "tests/support/TestApplication.h"

namespace fs = std::filesystem;

namespace {

// The fixture places 30 files named "Band i - Song i" plus one name with non-ASCII characters, 31
// in all. The window opens on the database before any folder is added, so the table starts empty.
class LibraryWindowTest : public library::LibraryFixture {
protected:
    void SetUp() override {
        TestApplication();
        for (int i = 0; i < 30; ++i) {
            Put("songs/Band " + std::to_string(i) + " - Song " + std::to_string(i) + ".cdg");
        }
        Put("songs/Beyonc\xC3\xA9 - Halo.cdg");
        m_pWindow = std::make_unique<CLibraryWindow>(DbPath());
        m_pWindow->show();
    }
    // IsScanning being true right after StartScan shows that the scan runs in the background. The
    // wait on ScanFinished allows up to 20 seconds.
    void Scan() {
        QSignalSpy finished(m_pWindow.get(), &CLibraryWindow::ScanFinished);
        m_pWindow->StartScan();
        EXPECT_TRUE(m_pWindow->IsScanning());
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(m_pWindow->IsScanning());
    }
    int Rows() const { return m_pWindow->Table()->model()->rowCount(); }
    QString Cell(int nRow, int nColumn) const {
        return m_pWindow->Table()->model()->index(nRow, nColumn).data().toString();
    }
    std::unique_ptr<CLibraryWindow> m_pWindow;
};

TEST_F(LibraryWindowTest, AddedFolderIsScannedAndTheSearchFiltersAsTyped) {
    EXPECT_EQ(Rows(), 0);
    m_pWindow->SetFolderChooser([this] { return QString::fromStdString(Tree("songs")); });
    QSignalSpy finished(m_pWindow.get(), &CLibraryWindow::ScanFinished);
    m_pWindow->AddFolder();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(Rows(), 31);
    EXPECT_TRUE(m_pWindow->Status()->text().contains(QStringLiteral("31 tracks found")))
        << m_pWindow->Status()->text().toStdString();
    // The query typed in plain ASCII still finds the accented artist, and the extension shows in
    // column 3.
    QTest::keyClicks(m_pWindow->SearchBox(), QStringLiteral("beyonce h"));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("Beyonc\u00e9"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Halo"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("cdg"));
    m_pWindow->SearchBox()->setText(QStringLiteral("band 1"));
    EXPECT_EQ(Rows(), 11) << "1 and 10 to 19";
    m_pWindow->SearchBox()->clear();
    EXPECT_EQ(Rows(), 31);
    // Sorted by a column when asked.
    m_pWindow->Table()->sortByColumn(1, Qt::DescendingOrder);
    // Titles compare as text, so "Song 9" sorts above "Song 29" in descending order, because '9'
    // comes after '2'.
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Song 9"));
}

TEST_F(LibraryWindowTest, MissingTrackIsGreyWithItsReasonAndIsNotChosen) {
    m_pWindow->SetFolderChooser([this] { return QString::fromStdString(Tree("songs")); });
    QSignalSpy finished(m_pWindow.get(), &CLibraryWindow::ScanFinished);
    m_pWindow->AddFolder();
    ASSERT_TRUE(finished.wait(20000));
    // After the file is removed and a rescan runs, the row stays, with a tooltip reason and a
    // foreground colour other than the palette's text colour.
    fs::remove(Tree("songs/Beyonc\xC3\xA9 - Halo.cdg"));
    Scan();
    m_pWindow->SearchBox()->setText(QStringLiteral("halo"));
    ASSERT_EQ(Rows(), 1);
    const QModelIndex cell = m_pWindow->Table()->model()->index(0, 1);
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("no longer there")));
    EXPECT_NE(cell.data(Qt::ForegroundRole).value<QBrush>().color(),
              m_pWindow->palette().color(QPalette::Text));
    QSignalSpy chosen(m_pWindow.get(), &CLibraryWindow::TrackChosen);
    // Return on the missing track emits nothing and puts the reason on the status line. The same
    // key on a present track emits its full path.
    QTest::keyClick(m_pWindow->SearchBox(), Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_TRUE(m_pWindow->Status()->text().contains(QStringLiteral("no longer there")));
    m_pWindow->SearchBox()->setText(QStringLiteral("band 7"));
    QTest::keyClick(m_pWindow->SearchBox(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString().toStdString(), Tree("songs/Band 7 - Song 7.cdg"));
}

TEST_F(LibraryWindowTest, ClosingDuringAScanStopsIt) {
    // Two hundred files in separate folders make the scan last long enough to still be running
    // when the window is destroyed.
    for (int i = 0; i < 200; ++i) {
        Put("many/f" + std::to_string(i) + "/A - " + std::to_string(i) + ".cdg");
    }
    m_pWindow->SetFolderChooser([this] { return QString::fromStdString(Tree("many")); });
    m_pWindow->AddFolder();
    EXPECT_TRUE(m_pWindow->IsScanning());
    m_pWindow.reset();  // must neither hang nor let the scan's news reach a dead window
    QApplication::processEvents();
    // The database passing integrity_check shows that destroying the window mid-scan left it
    // intact.
    EXPECT_EQ(library::QueryOne(DbPath(), "PRAGMA integrity_check"), "ok");
}

TEST(LibraryWindow, LibraryThatCannotBeOpenedIsSaidAndNothingElseOffered) {
    TestApplication();
    // The directory name carries the process id, so separate runs do not share the file.
    const fs::path dir =
        fs::temp_directory_path() / ("library-window-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strDb = (dir / "library.db").string();
    // A block of pattern bytes written in place of the database makes it unreadable. The window
    // must say "damaged" and disable the search box.
    ziptest::WriteBytes(strDb, ziptest::Pattern(4096, 3));
    CLibraryWindow window(strDb);
    EXPECT_TRUE(window.Status()->text().contains(QStringLiteral("damaged")));
    EXPECT_FALSE(window.SearchBox()->isEnabled());
    fs::remove_all(dir);
}

}  // namespace
