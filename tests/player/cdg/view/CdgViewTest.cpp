// CCdgView: frames composed off the UI thread, the full-screen switch, keys and geometry.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/display/Display.h"
#include "player/cdg/CdgScreen.h"
#include "player/cdg/view/CdgView.h"
#include "tests/support/TestApplication.h"
#include "tools/cdgauthor/CdgPacketBuilder.h"

namespace {

// Every test calls this before making any widget, so the shared QApplication exists before any
// QWidget or QDialog is built.
QApplication& App() {
    return TestApplication();
}

// Colours pass through 16-bit formats with a few levels lost.
::testing::AssertionResult Near(QRgb actual, QRgb expected) {
    // Takes the largest of the three channel differences and ignores alpha; 8 levels is the
    // tolerance. Example: red 0xF7 against 0xF0 differs by 7 and passes, 0xF9 differs by 9 and
    // fails.
    const int nDiff = std::max({std::abs(qRed(actual) - qRed(expected)),
                                std::abs(qGreen(actual) - qGreen(expected)),
                                std::abs(qBlue(actual) - qBlue(expected))});
    if (nDiff <= 8) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::hex << "0x" << actual << " is not near 0x" << expected;
}

// Wraps the built bytes in a CCdgPacket and executes it, so tests change the screen through the
// same packet path as song data.
void Apply(CCdgScreen& screen, const cdgauthor::RawPacket& raw) {
    screen.Execute(CCdgPacket(raw.data()));
}

// A display, a screen painted red with a green border, and a view inside a parent.
class CdgViewTest : public ::testing::TestWithParam<display::PixelFormat> {
protected:
    // The display is made current before the view is created, and the view gets its screen before
    // Create. Palette index 1 is 0xF00 and index 2 is 0x0F0, so MemoryPreset(1) paints the picture
    // red and BorderPreset(2) the border green, as the checks expect.
    void SetUp() override {
        App();
        m_pDisplay = std::make_unique<display::CDisplay>(GetParam());
        display::CDisplay::SetCurrent(m_pDisplay.get());
        m_pScreen = std::make_unique<CCdgScreen>();
        m_pParent = std::make_unique<QWidget>();
        // A raw pointer that TearDown deletes itself; Qt removes a deleted child from its parent,
        // so the parent's later destruction does not delete it again.
        m_pView = new CCdgView();
        m_pView->m_pScreen = m_pScreen.get();
        m_pParent->resize(400, 300);
        m_pParent->show();
        ASSERT_TRUE(m_pView->Create(m_pParent.get()));
        m_pView->setGeometry(10, 10, 320, 240);
        Apply(*m_pScreen, cdgauthor::LoadColors(false, {0x000, 0xF00, 0x0F0, 0, 0, 0, 0, 0}));
        Apply(*m_pScreen, cdgauthor::MemoryPreset(1));
        Apply(*m_pScreen, cdgauthor::BorderPreset(2));
    }
    // The view goes first, while the screen and display it uses still exist; the current display
    // is cleared before the fixture destroys m_pDisplay.
    void TearDown() override {
        delete m_pView;
        m_pScreen.reset();
        display::CDisplay::SetCurrent(nullptr);
    }
    // Renders on another thread, as the tick does, and waits for the frame to arrive.
    bool RenderElsewhere() {
        // cacheKey changes only when a different QImage is set, so comparing keys detects a newly
        // delivered frame.
        const qint64 nBefore = m_pView->GetFrame().cacheKey();
        // Render runs and finishes on a separate thread; the frame can only reach the view through
        // the UI thread's event loop, which qWaitFor spins.
        std::thread tick([this] { m_pView->Render(); });
        tick.join();
        // Returns false after the full 2 seconds when no new frame arrives, which is how tests
        // check that nothing was sent; each such check costs that wait.
        return QTest::qWaitFor([&] { return m_pView->GetFrame().cacheKey() != nBefore; }, 2000);
    }

    std::unique_ptr<display::CDisplay> m_pDisplay;
    std::unique_ptr<CCdgScreen> m_pScreen;
    std::unique_ptr<QWidget> m_pParent;
    CCdgView* m_pView = nullptr;
};

// Frames reach the UI thread when, and only when, something visible changed.
TEST_P(CdgViewTest, RenderFromAnotherThreadSendsEachVisibleChange) {
    ASSERT_TRUE(RenderElsewhere());
    // The frame's size follows the view's geometry of 320 by 240 set in SetUp.
    ASSERT_EQ(m_pView->GetFrame().size(), QSize(320, 240));
    EXPECT_TRUE(Near(m_pView->GetFrame().pixel(0, 0), qRgb(0, 0xF0, 0))) << "border";
    EXPECT_TRUE(Near(m_pView->GetFrame().pixel(160, 120), qRgb(0xF0, 0, 0))) << "picture";
    EXPECT_FALSE(RenderElsewhere()) << "an unchanged frame is not sent again";
    // Packets that change nothing visible: the same colours, border and picture again.
    Apply(*m_pScreen, cdgauthor::LoadColors(false, {0x000, 0xF00, 0x0F0, 0, 0, 0, 0, 0}));
    Apply(*m_pScreen, cdgauthor::BorderPreset(2));
    Apply(*m_pScreen, cdgauthor::MemoryPreset(1));
    // The palette, border and picture are identical to before, so no frame is expected.
    EXPECT_FALSE(RenderElsewhere());
    // Each of border, offsets, palette and picture alone is a new frame.
    Apply(*m_pScreen, cdgauthor::BorderPreset(1));
    ASSERT_TRUE(RenderElsewhere());
    // Border colour 1 is red, so the corner that was green turns red.
    EXPECT_TRUE(Near(m_pView->GetFrame().pixel(0, 0), qRgb(0xF0, 0, 0)));
    // Only the scroll offsets change here; no pixel is checked, only that a frame is sent.
    Apply(*m_pScreen, cdgauthor::Raw(9, kCdgScrollPreset, {0, 0x02, 0x00}));
    EXPECT_TRUE(RenderElsewhere());
    // Entry 1 becomes 0x00F while the picture still uses index 1, so the centre turns blue with no
    // pixel memory changed.
    Apply(*m_pScreen, cdgauthor::LoadColors(false, {0x000, 0x00F, 0x0F0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(RenderElsewhere());
    EXPECT_TRUE(Near(m_pView->GetFrame().pixel(160, 120), qRgb(0, 0, 0xF0)));
    // Fills the picture with index 2, which is still green in the loaded palette.
    Apply(*m_pScreen, cdgauthor::MemoryPreset(2));
    ASSERT_TRUE(RenderElsewhere());
    EXPECT_TRUE(Near(m_pView->GetFrame().pixel(160, 120), qRgb(0, 0xF0, 0)));
}

// Each channel of the display pixel widened to 8 bits as value * 255 / largest value.
TEST_P(CdgViewTest, FrameChannelsAreWidenedExactly) {
    const display::PixelFormat format = GetParam();
    std::array<cdgauthor::Rgb12, 8> colors{};
    for (int i = 0; i < 8; ++i) {
        // Gives each index its own 12-bit colour: i = 0 gives 0x137, i = 1 gives 0x26E, i = 7
        // gives 0x9B8. The & 0xFFF never trims anything for these eight values.
        colors[i] = static_cast<cdgauthor::Rgb12>(0x137 * (i + 1) & 0xFFF);
        Apply(*m_pScreen, cdgauthor::TileBlock(i, i, 5, 5 + i, cdgauthor::TileLines{}));
    }
    Apply(*m_pScreen, cdgauthor::LoadColors(false, colors));
    ASSERT_TRUE(RenderElsewhere());
    const QImage& frame = m_pView->GetFrame();
    // The shift is the position of the mask's lowest set bit and nMax the channel's largest value.
    // Example: mask 0xF800 gives shift 11 and nMax 31, so channel value 16 widens to 16 * 255 / 31
    // = 131. The mask must be non-zero or the loop never ends.
    auto widen = [](uint32_t nPixel, uint32_t nMask) {
        int nShift = 0;
        while (((nMask >> nShift) & 1) == 0) {
            ++nShift;
        }
        const uint32_t nMax = nMask >> nShift;
        return static_cast<int>(((nPixel & nMask) >> nShift) * 255 / nMax);
    };
    // The frame must equal the surface's pixels widened exactly, with EXPECT_EQ and not Near.
    // bComposed must be true; otherwise the checks in the callback may not have run.
    const bool bComposed = m_pScreen->ComposeFrame([&](const display::CDisplaySurface& surface) {
        for (int i = 0; i < 8; ++i) {
            // y is always 72; x runs from 40 for i = 0 to 82 for i = 7 in steps of 6.
            const int x = 16 + 6 * (5 + i) - 6, y = 24 + 60 - 12;
            const uint32_t nPixel = surface.GetPixel(x, y);
            EXPECT_EQ(frame.pixel(x, y),
                      qRgb(widen(nPixel, format.nRedMask), widen(nPixel, format.nGreenMask),
                           widen(nPixel, format.nBlueMask)))
                << "colour " << i;
        }
    });
    EXPECT_TRUE(bComposed);
}

// Painted and reported windowed; full screen scaled by 3.75 in the middle, 200-pixel black bars
// left and right, and no smoothing: the border/picture edge has no blended pixel.
TEST_P(CdgViewTest, PaintShowsTheFrameAndKeepsItsAspectFullScreen) {
    int nPresented = 0;
    // Counting presentations shows the frame reached the painting step, not only GetFrame.
    m_pView->SetPresentedCallback([&](const QImage&) { ++nPresented; });
    ASSERT_TRUE(RenderElsewhere());
    ASSERT_TRUE(QTest::qWaitFor([&] { return nPresented == 1; }, 2000));
    EXPECT_TRUE(Near(m_pView->grab().toImage().pixel(160, 120), qRgb(0xF0, 0, 0)));
    m_pView->SetFullScreen(true);
    // Scale is 900 / 240 = 3.75, so the frame is 320 * 3.75 = 1200 wide, leaving (1600 - 1200) / 2
    // = 200 black pixels on each side. x = 100 and x = 1500 fall in the bars, and x = 205 lies
    // just inside the border.
    m_pView->resize(1600, 900);
    const QImage shot = m_pView->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1600, 900));
    EXPECT_EQ(shot.pixel(100, 450), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(1500, 450), qRgb(0, 0, 0));
    EXPECT_TRUE(Near(shot.pixel(205, 450), qRgb(0, 0xF0, 0))) << "border";
    EXPECT_TRUE(Near(shot.pixel(800, 450), qRgb(0xF0, 0, 0))) << "picture";
    // These pixels span the border/picture edge; each must be near one of the two colours, so any
    // smoothed pixel between them fails.
    for (int x = 250; x < 280; ++x) {
        const QRgb pixel = shot.pixel(x, 450);
        EXPECT_TRUE(Near(pixel, qRgb(0, 0xF0, 0)) || Near(pixel, qRgb(0xF0, 0, 0))) << x;
    }
}

// Switching twice changes nothing the second time; a windowed resize drops the screen's
// surfaces (their size follows the window), a full-screen one does not.
TEST_P(CdgViewTest, FullScreenSwitchAndResizes) {
    ASSERT_TRUE(RenderElsewhere());
    // A windowed resize follows a rendered frame, so the surfaces it made are dropped.
    m_pView->resize(330, 250);
    EXPECT_FALSE(m_pScreen->HasSurfaces());
    m_pView->SetFullScreen(true);
    EXPECT_TRUE(m_pView->IsFullScreen());
    EXPECT_TRUE(m_pView->isWindow());
    EXPECT_EQ(m_pView->geometry(), m_pParent->screen()->geometry());
    // A second switch to the same state must leave the view a window.
    m_pView->SetFullScreen(true);
    EXPECT_TRUE(m_pView->isWindow());
    // Rendering on the UI thread here makes surfaces again, so the next resize can show they are
    // kept in full screen.
    m_pView->Render();
    ASSERT_TRUE(m_pScreen->HasSurfaces());
    m_pView->resize(800, 600);
    EXPECT_TRUE(m_pScreen->HasSurfaces());
    m_pView->SetFullScreen(false);
    EXPECT_FALSE(m_pView->IsFullScreen());
    EXPECT_EQ(m_pView->parentWidget(), m_pParent.get());
    EXPECT_TRUE(m_pView->isVisible());
    // Proves that frames are still delivered after a full-screen round trip.
    ASSERT_TRUE(RenderElsewhere()) << "a frame is sent again after the switch";
}

// One key to send, the state the view is in, and whether the view must claim it and emit Command.
// bRepeat defaults to false, so only the auto-repeat case sets it.
struct KeyCase {
    const char* pszName;
    bool bFullScreen;
    int nKey;
    Qt::KeyboardModifiers modifiers;
    bool bCommand;  // the view's own key: it toggles full screen
    bool bRepeat = false;
};

// The same fixture run with one pixel format only, since key handling does not depend on it.
class CdgViewKeyTest : public CdgViewTest {};

TEST_P(CdgViewKeyTest, WindowedAltCombinationsAreTheDialogsFullScreenTakesAll) {
    const KeyCase cases[] = {
        {"letter", false, Qt::Key_X, Qt::NoModifier, true},
        {"shifted letter", false, Qt::Key_X, Qt::ShiftModifier, true},
        {"control letter", false, Qt::Key_X, Qt::ControlModifier, true},
        {"Escape", false, Qt::Key_Escape, Qt::NoModifier, true},
        {"Tab", false, Qt::Key_Tab, Qt::NoModifier, true},
        {"F1", false, Qt::Key_F1, Qt::NoModifier, true},
        {"Space", false, Qt::Key_Space, Qt::NoModifier, true},
        {"auto-repeated letter", false, Qt::Key_A, Qt::NoModifier, true, true},
        {"Alt letter", false, Qt::Key_O, Qt::AltModifier, false},
        {"Alt alone", false, Qt::Key_Alt, Qt::AltModifier, false},
        {"Shift alone", false, Qt::Key_Shift, Qt::ShiftModifier, false},
        {"full-screen letter", true, Qt::Key_X, Qt::NoModifier, true},
        {"full-screen Escape", true, Qt::Key_Escape, Qt::NoModifier, true},
        {"full-screen Alt letter", true, Qt::Key_O, Qt::AltModifier, true},
        {"full-screen Alt F4", true, Qt::Key_F4, Qt::AltModifier, true},
        {"full-screen Control alone", true, Qt::Key_Control, Qt::ControlModifier, false},
    };
    // The cases run in order on one view, switching full screen on or off as each needs. A fresh
    // spy per case makes every count start at zero.
    for (const KeyCase& test : cases) {
        m_pView->SetFullScreen(test.bFullScreen);
        QSignalSpy spy(m_pView, &CCdgView::Command);
        QKeyEvent override(QEvent::ShortcutOverride, test.nKey, test.modifiers);
        // Starts ignored so that isAccepted afterwards shows only whether the view claimed the key
        // ahead of shortcuts.
        override.ignore();
        QApplication::sendEvent(m_pView, &override);
        EXPECT_EQ(override.isAccepted(), test.bCommand) << "no shortcut takes it: " << test.pszName;
        QKeyEvent press(QEvent::KeyPress, test.nKey, test.modifiers, QString(), test.bRepeat);
        QApplication::sendEvent(m_pView, &press);
        // Keys on their own modifier never emit. Windowed Alt combinations are left for the
        // dialog, while in full screen the view also takes Alt combinations such as Alt F4.
        ASSERT_EQ(spy.count(), test.bCommand ? 1 : 0) << test.pszName;
        if (test.bCommand) {
            EXPECT_EQ(spy.at(0).at(0).toInt(), 1001) << "full screen, every time: " << test.pszName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Xrgb, CdgViewKeyTest, ::testing::Values(display::PixelFormat::Xrgb8888()));

// Names are built from the bit count, and only Rgb555 gets a suffix, so every other format needs
// its own bit count for the names to stay distinct.
INSTANTIATE_TEST_SUITE_P(Formats, CdgViewTest,
                         ::testing::Values(display::PixelFormat::Xrgb8888(),
                                           display::PixelFormat::Rgb565(),
                                           display::PixelFormat::Rgb555(),
                                           display::PixelFormat::Rgb888()),
                         [](const auto& info) {
                             const display::PixelFormat& format = info.param;
                             return "Bits" + std::to_string(format.nBitsPerPixel) +
                                    (format == display::PixelFormat::Rgb555() ? "Rgb555" : "");
                         });

// The video window inside a dialog that runs application-modal, as the player's does.
TEST(CdgViewModal, FullScreenBelongsToTheModalDialogAndHoldsItsKeys) {
    App();
    display::CDisplay display;
    display::CDisplay::SetCurrent(&display);
    CCdgScreen screen;
    QDialog dialog;
    auto* pView = new CCdgView();
    pView->m_pScreen = &screen;
    // Modality is set before show so the dialog runs application-modal from the start.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(pView->Create(&dialog));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy spy(pView, &CCdgView::Command);

    // After the switch the view is a top-level window but still has the dialog as parent, so it
    // stays part of what the modal dialog owns.
    pView->SetFullScreen(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pView));
    EXPECT_TRUE(pView->isWindow());
    EXPECT_EQ(pView->parentWidget(), &dialog);
    ASSERT_NE(pView->windowHandle(), nullptr);
    EXPECT_EQ(pView->windowHandle()->transientParent(), dialog.windowHandle())
        << "kept above the dialog by a window manager";
    // The keyboard grab is what routes keys sent to either window into the view.
    EXPECT_EQ(QWidget::keyboardGrabber(), pView);
    // Through the window system, where the dialog's modality drops what is not its own.
    QTest::keyClick(pView->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(spy.count(), 1);
    // Sent to the dialog's window, the key still lands in the picture.
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);

    // Leaving full screen releases the grab and puts the view back inside the dialog.
    pView->SetFullScreen(false);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_FALSE(pView->isWindow());
    EXPECT_FALSE(pView->HoldsKeyboard());
    delete pView;
    display::CDisplay::SetCurrent(nullptr);
}

TEST(CdgViewFrameRect, KeepingTheAspectCentresFourToThreeStretchingFillsAll) {
    // Keeping the aspect, height limits here: 1080 * 4 / 3 = 1440 wide, centred at (1920 - 1440) /
    // 2 = 240.
    EXPECT_EQ(CCdgView::FrameRect({1920, 1080}, true), QRect(240, 0, 1440, 1080));
    // Here width limits: 1280 * 3 / 4 = 960 high, centred at (1024 - 960) / 2 = 32.
    EXPECT_EQ(CCdgView::FrameRect({1280, 1024}, true), QRect(0, 32, 1280, 960));
    EXPECT_EQ(CCdgView::FrameRect({640, 480}, true), QRect(0, 0, 640, 480));
    // The frame is 240 * 4 / 3 = 320 wide in a 420-wide area, so x = 50.
    EXPECT_EQ(CCdgView::FrameRect({420, 240}, true), QRect(50, 0, 320, 240));
    EXPECT_EQ(CCdgView::FrameRect({320, 340}, true), QRect(0, 50, 320, 240));
    EXPECT_EQ(CCdgView::FrameRect({1920, 1080}, false), QRect(0, 0, 1920, 1080));
}

TEST(CdgViewNoScreen, RenderWithoutScreenOrDisplayDoesNothing) {
    App();
    // With no current display, Create fails and a later Render must not produce a frame.
    display::CDisplay::SetCurrent(nullptr);
    QWidget parent;
    CCdgView view;
    EXPECT_FALSE(view.Create(&parent)) << "no display object: nothing can be shown";
    view.Render();
    // Processing events lets any frame queued by Render arrive before the null check.
    QApplication::processEvents();
    EXPECT_TRUE(view.GetFrame().isNull());
    display::CDisplay display;
    display::CDisplay::SetCurrent(&display);
    // Once a display is current, ResetDisplay succeeds, but with no screen attached Render still
    // produces nothing.
    EXPECT_TRUE(view.ResetDisplay());
    view.Render();  // no screen attached
    QApplication::processEvents();
    EXPECT_TRUE(view.GetFrame().isNull());
    display::CDisplay::SetCurrent(nullptr);
}

}  // namespace
