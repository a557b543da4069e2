// The library window from the player: Ctrl+L and the menu open it, a track chosen there
// plays as a chosen file does, and the window stays while songs play.
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "player/librarywindow/LibraryWindow.h"
#include "tests/player/app/TrackFilesFixture.h"

namespace {

using namespace testtracks;

// Points XDG_DATA_HOME at a private temporary folder for each test, so the library database the
// window creates lands there.
class PlayerLibraryTest : public TrackFilesFixture {
protected:
    // Inside the test folder's data home, which the library window looks up when it opens.
    void SetUp() override {
        TrackFilesFixture::SetUp();
        // The old value is saved so that TearDown can restore it before the base fixture tears
        // down.
        m_strOldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", m_strOldData);
        TrackFilesFixture::TearDown();
    }
    // QTemporaryDir removes the folder and the library in it when the fixture is destroyed.
    QTemporaryDir m_data;
    QByteArray m_strOldData;
};

TEST_F(PlayerLibraryTest, CtrlLAndTheMenuOpenTheWindow) {
    // The window is made only on first use, so it is null before Ctrl+L.
    EXPECT_EQ(m_pDlg->GetLibraryWindow(), nullptr);
    QTest::keyClick(m_pDlg.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(m_pDlg->GetLibraryWindow(), nullptr);
    EXPECT_TRUE(m_pDlg->GetLibraryWindow()->isVisible());
    // Closing keeps the window object, which the menu action then shows again without a null
    // check.
    m_pDlg->GetLibraryWindow()->close();
    std::unique_ptr<QMenu> pMenu(m_pDlg->CreateContextMenu());
    QAction* pLibrary = nullptr;
    for (QAction* pAction : pMenu->actions()) {
        // Matched on the full text, including the tab and the shortcut; a changed label leaves
        // pLibrary null and fails the ASSERT below.
        if (pAction->text() == QStringLiteral("&Library...\tCtrl+L")) {
            pLibrary = pAction;
        }
    }
    ASSERT_NE(pLibrary, nullptr);
    pLibrary->trigger();
    EXPECT_TRUE(m_pDlg->GetLibraryWindow()->isVisible());
    // Opening the window created the library database under the data home.
    EXPECT_TRUE(QFileInfo::exists(m_data.path() + QStringLiteral("/Quillet/library.db")));
}

TEST_F(PlayerLibraryTest, TrackChosenInTheWindowPlaysAndTheWindowStays) {
    const QString strSongs = m_data.path() + QStringLiteral("/songs");
    QDir().mkpath(strSongs);
    const std::string strTrack = strSongs.toStdString() + "/Singer - First Song.cdg";
    // One loose CDG with its WAV, and one zip made elsewhere and moved into the songs folder.
    ASSERT_TRUE(ziptest::WriteBytes(strTrack, CdgBytes(0.5, 1.0, 3.0)));
    ASSERT_TRUE(WriteWav(strSongs.toStdString() + "/Singer - First Song.wav", 3.0));
    const std::string strZip =
        MakeZip("Other - Second Song.zip", {{"x.cdg", CdgBytes(0.5, 1.0, 3.0)}});
    ASSERT_TRUE(QFile::rename(QString::fromStdString(strZip),
                              strSongs + QStringLiteral("/Other - Second Song.zip")));
    m_pDlg->OnLibrary();
    CLibraryWindow* pWindow = m_pDlg->GetLibraryWindow();
    ASSERT_NE(pWindow, nullptr);
    // The chooser returns the songs folder instead of asking.
    pWindow->SetFolderChooser([strSongs] { return strSongs; });
    // The spy is made before AddFolder, so a scan that finishes quickly is still caught.
    QSignalSpy finished(pWindow, &CLibraryWindow::ScanFinished);
    pWindow->AddFolder();
    ASSERT_TRUE(finished.wait(20000));
    // Two rows, one for the CDG and one for the zip; the WAV gets no row of its own.
    EXPECT_EQ(pWindow->Table()->model()->rowCount(), 2);

    QTest::keyClicks(pWindow->SearchBox(), QStringLiteral("singer fir"));
    ASSERT_EQ(pWindow->Table()->model()->rowCount(), 1);
    // Return opens the single match in the player, and the window stays open.
    QTest::keyClick(pWindow->SearchBox(), Qt::Key_Return);
    EXPECT_EQ(m_pDlg->GetPath(), strTrack);
    EXPECT_TRUE(pWindow->isVisible());

    // setText replaces the earlier search text, which keyClicks would only append to.
    pWindow->SearchBox()->setText(QStringLiteral("second"));
    ASSERT_EQ(pWindow->Table()->model()->rowCount(), 1);
    // The keypad Enter key opens the match as Return does.
    QTest::keyClick(pWindow->SearchBox(), Qt::Key_Enter);
    EXPECT_EQ(m_pDlg->GetPath(), strSongs.toStdString() + "/Other - Second Song.zip");
    // A zip is opened by unpacking it into a folder.
    EXPECT_FALSE(m_pDlg->GetUnpackedFolder().empty());
    EXPECT_TRUE(pWindow->isVisible());
}

}  // namespace
