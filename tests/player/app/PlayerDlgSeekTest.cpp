// Seeking in the dialog: the position bar under the video, the Shift+arrow keys in the window
// and full screen, and the picture after a seek back.
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

#include "player/app/PositionBar.h"
#include "player/app/SeekControls.h"
#include "player/cdg/CdgFile.h"
#include "tests/player/app/DlgFixture.h"
#include "tools/cdgauthor/MixedStream.h"

namespace {

using namespace testtracks;

class SeekTest : public PlayerFixture {
protected:
    CPositionBar& Bar() { return *m_pDlg->GetPositionBar(); }
    double Position() { return m_pApp->GetPlayer().GetPositionInSeconds(); }
    QString Time() { return static_cast<QLabel*>(m_pDlg->GetDlgItem(IDC_TIME))->text(); }
    // Opens a track and pauses it once the audio has passed dSeconds.
    void PlayAndPauseAfter(const std::string& strTrack, double dSeconds) {
        m_pDlg->OpenTrack(strTrack);
        ASSERT_TRUE(WaitFor([&] { return Position() > dSeconds; }, 15000));
        m_pDlg->OnPlayPause();
        ASSERT_EQ(Status(), tindlib::CSoundFilePlayer::kPaused);
    }
};

TEST_F(SeekTest, TheBarLiesUnderTheVideoFollowsItAndTheDialogGrewByIt) {
    QWidget* pVideo = m_pDlg->GetDlgItem(IDC_VIDEO);
    const QRect bar = Bar().geometry();
    EXPECT_EQ(pVideo->size(), QSize(320, 240)) << "the video still starts unscaled";
    EXPECT_EQ(bar.left(), pVideo->geometry().left());
    EXPECT_EQ(bar.width(), pVideo->width());
    // The bar's top lies between the video's bottom and 8 pixels below it.
    EXPECT_GE(bar.top(), pVideo->geometry().bottom());
    EXPECT_LT(bar.top(), pVideo->geometry().bottom() + 8);
    const QRect notice = m_pDlg->GetDlgItem(IDC_NOTICE)->geometry();
    EXPECT_GT(notice.top(), bar.bottom()) << "the notice line moved down below it";
    EXPECT_LE(notice.bottom(), m_pDlg->height());
    EXPECT_FALSE(Bar().isEnabled()) << "nothing to seek without a track";

    // The extra 90 pixels of height go to the video, so the video's bottom moves down by 90.
    m_pDlg->resize(m_pDlg->width() + 120, m_pDlg->height() + 90);
    QApplication::processEvents();
    EXPECT_EQ(Bar().width(), pVideo->width());
    // The gap between the video's bottom and the bar's top is the same as before the resize.
    EXPECT_EQ(Bar().geometry().top() - pVideo->geometry().bottom(),
              bar.top() - (pVideo->geometry().bottom() - 90))
        << "it stays under the video";
    // The distance from the bar's bottom to the dialog's bottom is also unchanged.
    EXPECT_EQ(m_pDlg->height() - Bar().geometry().bottom(), m_pDlg->height() - 90 - bar.bottom());
}

// The picture after seeking back is that of playing there from the start, on a track with
// colour loads, scrolls and presets.
TEST_F(SeekTest, ASeekBackShowsThePictureOfPlayingThereFromTheStart) {
    cdgauthor::StreamMix mix;
    // 6000 packets are 20 s at 300 packets per second, which matches the 20 s WAV.
    mix.nPackets = 20 * 300;
    mix.nColorLoads = 60;
    mix.nBorderPresets = 20;
    mix.nMemoryPresets = 4;
    mix.nScrolls = 30;
    mix.nTileBlocks = 1500;
    mix.nXorTileBlocks = 800;
    const std::string strCdg = m_pFolder->Path("mix.cdg");
    ASSERT_TRUE(cdgauthor::MakeMixedStream(mix, 3).WriteCdg(strCdg));
    ASSERT_TRUE(WriteWav(m_pFolder->Path("mix.wav"), 20));
    ASSERT_NO_FATAL_FAILURE(PlayAndPauseAfter(strCdg, 3.0));

    // A seek back from past 3.0 s while paused.
    m_pDlg->OnSeek(1.25);
    EXPECT_DOUBLE_EQ(Position(), 1.25);
    const int32_t nIndex = m_pDlg->GetPacketIndex();
    EXPECT_EQ(nIndex, CdgPacketsDueAt(1.25));
    // A new screen that replays the first nIndex packets of the file; the loop stops early if a
    // read fails.
    CCdgScreen fresh;
    CCdgFile file;
    ASSERT_TRUE(file.Open(strCdg));
    CCdgPacket packet;
    for (int32_t i = 0; i < nIndex && file.ReadPacket(packet); ++i) {
        fresh.Execute(packet);
    }
    {
        CCdgScreen* pScreen = m_pDlg->GetScreen();
        // The screen's lock is held while every pixel, palette entry, border and offset is
        // compared.
        tindlib::CScopedLock hold(pScreen->GetLock());
        for (int y = 0; y < kCdgPictureHeight; ++y) {
            for (int x = 0; x < kCdgPictureWidth; ++x) {
                ASSERT_EQ(pScreen->GetPictureIndex(x, y), fresh.GetPictureIndex(x, y));
            }
        }
        for (int i = 0; i < kCdgColors; ++i) {
            EXPECT_EQ(pScreen->GetPaletteEntry(i), fresh.GetPaletteEntry(i));
        }
        EXPECT_EQ(pScreen->GetBorderColor(), fresh.GetBorderColor());
        EXPECT_EQ(pScreen->GetHOffset(), fresh.GetHOffset());
        EXPECT_EQ(pScreen->GetVOffset(), fresh.GetVOffset());
    }
    QImage expected;
    fresh.ComposeFrame([&](const display::CDisplaySurface& frame) {
        // copy() is needed because the QImage only wraps the frame's bits, which may not outlive
        // the callback.
        expected = QImage(frame.Bits(), frame.GetWidth(), frame.GetHeight(), frame.GetPitch(),
                          QImage::Format_RGB32)
                       .copy();
    });
    ASSERT_FALSE(expected.isNull());
    EXPECT_TRUE(WaitFor([&] { return m_pDlg->GetView()->GetFrame() == expected; }))
        << "the view shows the picture of playing there";
    EXPECT_TRUE(WaitFor([&] { return Time() == QStringLiteral("0:01"); }));
    EXPECT_NEAR(Bar().GetPosition(), 1.25, 0.001);
    EXPECT_NEAR(Bar().GetDuration(), 20.0, 0.01);
    // The seek leaves the paused status as it was.
    EXPECT_EQ(Status(), tindlib::CSoundFilePlayer::kPaused) << "a seek keeps the status";
}

TEST_F(SeekTest, ShiftArrowsSeekFiveSecondsInTheWindowAndFullScreenWithinTheTrack) {
    ASSERT_NO_FATAL_FAILURE(PlayAndPauseAfter(MakeTrack("song", 1, 14, 16, 16), 0.2));
    // From 12 s, one Shift+Left goes to 7 s, where the track shows red (1 s to 14 s).
    m_pDlg->OnSeek(12.0);
    CCdgView* pView = m_pDlg->GetView();
    m_pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg.get()));
    pView->setFocus();
    // The key goes to the dialog's window with the view focused; it seeks and does not toggle full
    // screen.
    QTest::keyClick(m_pDlg->windowHandle(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(Position(), 7.0);
    EXPECT_FALSE(pView->IsFullScreen()) << "a seek key is not a key for the video";
    EXPECT_TRUE(WaitFor([&] { return Centre() == kRed; }));

    m_pDlg->OnFullScreen();
    ASSERT_TRUE(WaitFor([&] { return pView->IsFullScreen(); }));
    pView->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pView));
    QWindow* pFull = pView->windowHandle();
    QTest::keyClick(pFull, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(Position(), 12.0);
    QTest::keyClick(pFull, Qt::Key_Right, Qt::ShiftModifier);
    // From 12 s, another 5 s would be 17 s, which is cut to the 16 s end.
    EXPECT_NEAR(Position(), 16.0, 0.01) << "no further than the end";
    EXPECT_TRUE(WaitFor([&] { return Centre() == kGreen; }));
    for (int i = 0; i < 4; ++i) {
        // From 16 s, the four steps go to 11, 6, 1 and then 0, since -4 is held at the start.
        QTest::keyClick(pFull, Qt::Key_Left, Qt::ShiftModifier);
    }
    EXPECT_DOUBLE_EQ(Position(), 0.0) << "no further back than the start";
    EXPECT_TRUE(WaitFor([&] { return Centre() == kBlack; }));
    EXPECT_TRUE(pView->IsFullScreen());
}

TEST_F(SeekTest, AClickOnTheBarSeeksThereAndADragSeeksWhereItIsLetGo) {
    ASSERT_NO_FATAL_FAILURE(PlayAndPauseAfter(MakeTrack("song", 1, 8, 16, 16), 0.2));
    ASSERT_TRUE(WaitFor([&] { return Bar().isEnabled(); }));
    EXPECT_NEAR(Bar().GetDuration(), 16.0, 0.01);
    const int y = Bar().height() / 2;
    // Three quarters of the way along.
    const int x = Bar().width() * 3 / 4;
    const double dAt = Bar().SecondsAt(x);
    EXPECT_NEAR(dAt, 12.0, 1.0);
    QTest::mouseClick(&Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    EXPECT_NEAR(Position(), dAt, 0.001);
    EXPECT_TRUE(WaitFor([&] { return Centre() == kGreen; }));

    // Pressed on the handle, dragged towards the start and let go there.
    const int xFrom = x;
    const int xTo = Bar().width() / 8;
    QTest::mousePress(&Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(xFrom, y));
    // Built by hand so that the move carries the held left button.
    QMouseEvent move(QEvent::MouseMove, QPointF(xTo, y), Bar().mapToGlobal(QPointF(xTo, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Bar(), &move);
    EXPECT_NEAR(Position(), dAt, 0.001) << "nothing moves while dragging";
    QTest::mouseRelease(&Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(xTo, y));
    // Within the handle's half width: the drag keeps where on the handle it was taken.
    EXPECT_NEAR(Position(), Bar().SecondsAt(xTo), 0.6);
    // An eighth of the width is about 2 s, well below 4.
    EXPECT_LT(Position(), 4.0);
    // Depending on where the drag lands, the position is before or after 1 s, so the centre shows
    // black or red.
    EXPECT_TRUE(WaitFor([&] { return Centre() == kRed || Centre() == kBlack; }));
}

TEST_F(SeekTest, WithoutATrackASeekDoesNothing) {
    m_pDlg->OnSeekBy(5.0);
    m_pDlg->OnSeek(30.0);
    // Nothing was opened, so the position, packet index and status all stay at 0.
    EXPECT_EQ(Position(), 0.0);
    EXPECT_EQ(m_pDlg->GetPacketIndex(), 0);
    EXPECT_EQ(Status(), 0);
}

}  // namespace
