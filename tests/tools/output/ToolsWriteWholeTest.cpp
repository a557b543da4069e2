// Every tool that writes a file, as a user with a nearly full disk or an unlucky power cut
// meets it: the target is the old file or the whole new one, never a piece, and a piece left
// by a killed run goes at the next run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/RunProgram.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOld[] = "the old file, which must survive";
constexpr char kLyrics[] = "[00:01.00]<00:01.00>Hel<00:01.50>lo <00:02.00>\n";

struct Writer {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> targets;  // what it writes, in the run's folder
    off_t nLimit;                      // a file size the output goes past
};

const Writer kWriters[] = {
    {"cdgsample", CDGSAMPLE, {"keep.cdg", "600"}, {"keep.cdg"}, 256 << 10},
    {"cdgsample .bin", CDGSAMPLE, {"keep.bin", "60"}, {"keep.bin"}, 256 << 10},
    {"lrc2cdg", LRC2CDG, {"--length", "600", "in.lrc", "keep.cdg"}, {"keep.cdg"}, 256 << 10},
    {"cdgrender PNG", CDGRENDER, {"--at", "1", "-o", "keep.png", "in.cdg"}, {"keep.png"}, 100},
    {"cdgrender dump",
     CDGRENDER,
     {"--dump", "--at", "1", "-o", "keep.txt", "in.cdg"},
     {"keep.txt"},
     1000},
    {"musicgen", MUSICGEN, {"keep.wav", "keep.lrc"}, {"keep.wav", "keep.lrc"}, 256 << 10},
};

class ToolsWriteWhole : public ScratchFolderTest {
protected:
    // The inputs every writer may read, and the old targets.
    void Prepare(const Writer& w) {
        Clear();
        std::ofstream(m_dir / "in.lrc") << kLyrics;
        ASSERT_EQ(RunProgram(CDGSAMPLE, {"in.cdg", "2"}, m_dir).nExit, 0);
        for (const std::string& target : w.targets)
            std::ofstream(m_dir / target) << kOld;
    }
};

}  // namespace

TEST_F(ToolsWriteWhole, AFullDiskLeavesTheOldFileAndNoPiece) {
    for (const Writer& w : kWriters) {
        Prepare(w);
        const std::vector<std::string> before = Names();
        ProgramSetting full;
        full.nFileSizeLimit = w.nLimit;
        const ProgramRun run = RunProgram(w.program, w.args, m_dir, full);
        EXPECT_EQ(run.nExit, 1) << w.what << ": " << run.err;
        EXPECT_NE(run.err.find("cannot write keep."), std::string::npos) << w.what << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << w.what << run.err;
        EXPECT_EQ(Names(), before) << w.what;
        for (const std::string& target : w.targets)
            EXPECT_EQ(ReadFile(m_dir / target), kOld) << w.what << ": " << target;

        // A new name gets nothing at all.
        for (const std::string& target : w.targets)
            fs::remove(m_dir / target);
        const std::vector<std::string> empty = Names();
        EXPECT_EQ(RunProgram(w.program, w.args, m_dir, full).nExit, 1) << w.what;
        EXPECT_EQ(Names(), empty) << w.what;
    }
}

TEST_F(ToolsWriteWhole, APieceLeftByAKilledRunGoesAtTheNextRun) {
    for (const Writer& w : kWriters) {
        Prepare(w);
        const std::vector<std::string> before = Names();
        ProgramSetting cut;
        cut.nFileSizeLimit = w.nLimit;
        cut.bKilledAtLimit = true;
        const ProgramRun killed = RunProgram(w.program, w.args, m_dir, cut);
        EXPECT_EQ(killed.nSignal, SIGXFSZ) << w.what << ": " << killed.err;
        for (const std::string& target : w.targets)
            EXPECT_EQ(ReadFile(m_dir / target), kOld) << w.what << ": " << target;
        EXPECT_GT(Names().size(), before.size()) << w.what << ": the killed run's piece";

        const ProgramRun next = RunProgram(w.program, w.args, m_dir);
        EXPECT_EQ(next.nExit, 0) << w.what << ": " << next.err;
        EXPECT_EQ(Names(), before) << w.what << ": the piece went, the targets were replaced";
        for (const std::string& target : w.targets)
            EXPECT_NE(ReadFile(m_dir / target), kOld) << w.what << ": " << target;
    }
}
