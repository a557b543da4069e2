// CAudioOpener alone: the hand-over to the UI thread, the newest open winning, Cancel and
// the destructor never waiting for a worker. Run under ThreadSanitizer too (threaded).
#include <thread>

#include <QTest>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "player/app/AudioOpener.h"
#include "player/audio/DecodedSoundFile.h"
#include "tests/player/app/SilentPipe.h"
#include "tests/player/app/TestTracks.h"
#include "tests/player/audio/TestMedia.h"

namespace {

using testtracks::CSilentPipe;

constexpr int kWaitMs = 15000;  // a ceiling for a worker to end on a loaded machine

class AudioOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testtracks::App();
        // Every test has a playable WAV at ramp.wav in its own temporary folder.
        ASSERT_TRUE(
            testmedia::WriteRamp(m_dir / "ramp.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    }
    void TearDown() override {
        m_pipes.clear();
        // Waits until LiveWorkers reports no running worker, so no thread from this test outlives
        // it into the next one.
        EXPECT_TRUE(QTest::qWaitFor([] { return CAudioOpener::LiveWorkers() == 0; }, kWaitMs));
    }
    CSilentPipe& Pipe(const char* pszName) {
        // The pipe is made under the temp folder with the name the test then opens. A worker
        // opening it blocks reading until the pipe is closed.
        m_pipes.push_back(std::make_unique<CSilentPipe>((m_dir / pszName).string()));
        EXPECT_TRUE(m_pipes.back()->Made());
        return *m_pipes.back();
    }
    // A done that records what it got and on which thread.
    CAudioOpener::Done Record(const char* pszName) {
        // Captures this and the name pointer. bOpened is true only for a non-null source that
        // reports itself open. bOnUiThread compares against the thread that built the fixture.
        return [this, pszName](std::unique_ptr<tindlib::CSoundFile> pSource) {
            m_done.push_back({pszName, pSource != nullptr && pSource->IsOpen(),
                              std::this_thread::get_id() == m_uiThread});
        };
    }

    struct DoneCall {
        std::string strName;
        bool bOpened;
        bool bOnUiThread;
    };
    testmedia::TempDir m_dir;
    std::vector<std::unique_ptr<CSilentPipe>> m_pipes;
    std::vector<DoneCall> m_done;
    // Set when the fixture is constructed, on the test's own thread, which also runs the Qt event
    // loop.
    const std::thread::id m_uiThread = std::this_thread::get_id();
};

TEST_F(AudioOpenerTest, HandsTheResultToTheUiThreadOpenedOrNot) {
    const struct {
        const char* pszName;
        std::string strPath;
        bool bOpens;
    } rows[] = {
        {"a wave file", (m_dir / "ramp.wav").string(), true},
        {"a missing file", (m_dir / "none.mp3").string(), false},
    };
    for (const auto& row : rows) {
        m_done.clear();
        CAudioOpener opener;
        opener.Start(std::make_unique<CDecodedSoundFile>(), row.strPath, Record(row.pszName));
        EXPECT_TRUE(opener.IsPending()) << row.pszName;
        // Even a missing file must not call done from inside Start; the result always comes later
        // through the event loop.
        EXPECT_TRUE(m_done.empty()) << row.pszName << ": never called from Start";
        // qWaitFor spins the event loop, which is what delivers the worker's result to this
        // thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_done.empty(); }, kWaitMs)) << row.pszName;
        ASSERT_EQ(m_done.size(), 1u) << row.pszName;
        EXPECT_EQ(m_done[0].bOpened, row.bOpens) << row.pszName;
        EXPECT_TRUE(m_done[0].bOnUiThread) << row.pszName;
        EXPECT_FALSE(opener.IsPending()) << row.pszName;
    }
}

TEST_F(AudioOpenerTest, TheNewestOpenWinsAndCancelDropsIt) {
    CSilentPipe& pipe = Pipe("first.mp3");
    CAudioOpener opener;
    opener.Start(std::make_unique<CDecodedSoundFile>(), (m_dir / "first.mp3").string(),
                 Record("first"));
    // Waiting until the first worker is really reading makes the second Start replace an open
    // still in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipe.HasReader(); }, kWaitMs));
    opener.Start(std::make_unique<CDecodedSoundFile>(), (m_dir / "ramp.wav").string(),
                 Record("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_done.empty(); }, kWaitMs));
    // Closing the pipe lets the first worker finish. Its result may then be posted, but it must be
    // dropped.
    pipe.Close();
    ASSERT_TRUE(QTest::qWaitFor([] { return CAudioOpener::LiveWorkers() == 0; }, kWaitMs));
    // Drains anything the first worker posted before counting the calls.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_done.size(), 1u) << "the first open never reports";
    EXPECT_EQ(m_done[0].strName, "second");
    EXPECT_TRUE(m_done[0].bOpened);

    m_done.clear();
    opener.Start(std::make_unique<CDecodedSoundFile>(), (m_dir / "ramp.wav").string(),
                 Record("cancelled"));
    // Cancel right after Start, while the worker is most likely still opening; its result must
    // never reach done.
    opener.Cancel();
    EXPECT_FALSE(opener.IsPending());
    ASSERT_TRUE(QTest::qWaitFor([] { return CAudioOpener::LiveWorkers() == 0; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_done.empty());
}

TEST_F(AudioOpenerTest, GoingAwayNeverWaitsForTheWorker) {
    CSilentPipe& pipe = Pipe("held.mp3");
    auto pOpener = std::make_unique<CAudioOpener>();
    pOpener->Start(std::make_unique<CDecodedSoundFile>(), (m_dir / "held.mp3").string(),
                   Record("held"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipe.HasReader(); }, kWaitMs));
    const auto tStart = std::chrono::steady_clock::now();
    // Destroying the opener while its worker is still blocked on the pipe must return at once.
    pOpener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(1))
        << "while the pipe's writer still holds the worker";
    // Only now does the worker end. With its opener gone, done must still never be called.
    pipe.Close();
    ASSERT_TRUE(QTest::qWaitFor([] { return CAudioOpener::LiveWorkers() == 0; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_done.empty());
}

}  // namespace
