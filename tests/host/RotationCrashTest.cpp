// kill -9 in the middle of a night: a real child process applies the script's steps to the
// rotation and is killed with SIGKILL; the file reopened holds exactly the steps it
// committed, the same as the same steps applied here.
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/host/RotationScript.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/ChildProcess.h"

namespace host {
namespace {

using namespace std::chrono_literals;

class RotationCrashTest : public library::LibraryFixture {
protected:
    // The snapshot after nSteps steps, applied in this process to a file of its own.
    const std::string& Reference(uint64_t nSteps) {
        if (!m_pReference) {
            RotationOptions options;
            options.clock = [] { return kScriptTime; };
            std::string strError;
            m_pReference = CRotation::Open((m_dir / "reference.db").string(), options, strError);
            EXPECT_NE(m_pReference, nullptr) << strError;
            m_snapshots.push_back(Snapshot(*m_pReference));
        }
        while (m_snapshots.size() <= nSteps) {
            ApplyScriptStep(*m_pReference, m_snapshots.size() - 1, Folder());
            m_snapshots.push_back(Snapshot(*m_pReference));
        }
        return m_snapshots[nSteps];
    }

    std::string Folder() const { return (m_dir / "songs").string(); }

    std::string Reopened(const std::string& strDb) {
        RotationOptions options;
        options.clock = [] { return kScriptTime; };
        std::string strError;
        auto pRotation = CRotation::Open(strDb, options, strError);
        EXPECT_NE(pRotation, nullptr) << strError;
        return pRotation ? Snapshot(*pRotation) : std::string();
    }

    // The child's output so far, and the number of steps it said it committed.
    static uint64_t Committed(const std::string& strLog, bool* pPaused = nullptr) {
        std::ifstream file(strLog);
        std::string strLine;
        uint64_t nSteps = 0;
        while (std::getline(file, strLine)) {
            if (strLine.rfind("committed ", 0) == 0) {
                nSteps = std::stoull(strLine.substr(10)) + 1;
            } else if (strLine == "paused" && pPaused != nullptr) {
                *pPaused = true;
            }
        }
        return nSteps;
    }

    std::unique_ptr<CRotation> m_pReference;
    std::vector<std::string> m_snapshots;
};

TEST_F(RotationCrashTest, KilledBetweenEveryPairOfSteps) {
    constexpr uint64_t kSteps = 40;
    for (uint64_t nPause = 0; nPause <= kSteps; ++nPause) {
        const std::string strDb = (m_dir / ("night-" + std::to_string(nPause) + ".db")).string();
        const std::string strLog = strDb + ".log";
        const pid_t pid =
            SpawnChild({ROTATION_CHILD, strDb, Folder(), std::to_string(nPause)}, {}, strLog);
        ASSERT_GT(pid, 0);
        bool bPaused = false;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!bPaused && !ChildEnded(pid) && std::chrono::steady_clock::now() < until) {
            Committed(strLog, &bPaused);
            std::this_thread::sleep_for(1ms);
        }
        EndChild(pid, SIGKILL, 5s);
        ASSERT_TRUE(bPaused) << "the child did not reach step " << nPause << ": "
                             << ReadFileHead(strLog);
        ASSERT_EQ(Committed(strLog), nPause);
        ASSERT_EQ(Reopened(strDb), Reference(nPause)) << "after " << nPause << " steps";
    }
    // The script makes a night worth the test: singers, songs, some of them sung.
    EXPECT_NE(Reference(kSteps).find("sang "), std::string::npos);
    EXPECT_NE(Reference(kSteps).find("  song "), std::string::npos);
}

TEST_F(RotationCrashTest, KilledWhileWriting) {
    // Killed as soon as it told of step n: the kill lands wherever the child then is,
    // inside a transaction or between two.
    for (uint64_t nAfter : {3u, 17u, 60u, 150u, 400u}) {
        const std::string strDb = (m_dir / ("run-" + std::to_string(nAfter) + ".db")).string();
        const std::string strLog = strDb + ".log";
        const pid_t pid = SpawnChild({ROTATION_CHILD, strDb, Folder()}, {}, strLog);
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (Committed(strLog) < nAfter && !ChildEnded(pid) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200us);
        }
        EndChild(pid, SIGKILL, 5s);
        const uint64_t nTold = Committed(strLog);
        ASSERT_GE(nTold, nAfter) << ReadFileHead(strLog);
        // The step being told of when the kill came may have committed unseen.
        const std::string strReopened = Reopened(strDb);
        EXPECT_TRUE(strReopened == Reference(nTold) || strReopened == Reference(nTold + 1))
            << "told " << nTold << " steps\n"
            << strReopened;
    }
}

}  // namespace
}  // namespace host
