// lrc2cdg as a user runs it: bad input named in full and leaving an old track intact,
// and good runs wherever the options stand.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/RunProgram.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// One title tag and one timed line at 2 s with word timings; the good runs report "1 lines".
constexpr char kGood[] = "[ti:Song]\n[00:02.00]<00:02.00>Hel<00:02.50>lo <00:03.00>\n";
// Written to the output before each run and compared afterwards to show a failed run left it
// unchanged.
constexpr char kOldTrack[] = "old track";

class Lrc2CdgCommandLine : public ScratchFolderTest {
protected:
    // What the folder holds besides the given names: pieces a run left behind.
    std::vector<std::string> Others(const std::vector<std::string>& known) const {
        // Names in the folder not listed in known; the tests expect none, so a run must leave no
        // extra files behind.
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end())
                others.push_back(name);
        }
        return others;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

}  // namespace

TEST_F(Lrc2CdgCommandLine, BadInputIsNamedInFullAndLeavesTheOldTrack) {
    struct Case {
        const char* what;
        const char* lrc;                  // null: no input file
        std::vector<std::string> errors;  // each line of the error output contains one
    };
    const Case cases[] = {
        {"a missing input", nullptr, {"in.lrc: cannot be opened"}},
        {"a line that is not a tag", "[00:01.00]fine\nnot a tag\n", {"line 2:"}},
        {"every line too long for the screen",
         "[00:01.00]This first line is much too long\n"
         "[00:04.00]Short\n"
         "[00:07.00]And the third one is too long as well\n"
         "[00:10.00]The fourth is also far too long here\n",
         {"in.lrc: the line at 0:01.00", "in.lrc: the line at 0:07.00",
          "in.lrc: the line at 0:10.00"}},
    };
    for (const Case& c : cases) {
        // Removed first so the case with a null lrc really has no input.
        fs::remove(m_dir / "in.lrc");
        if (c.lrc != nullptr)
            WriteFile(m_dir / "in.lrc", c.lrc);
        WriteFile(m_dir / "old.cdg", kOldTrack);
        const ProgramRun run = RunProgram(LRC2CDG, {"in.lrc", "old.cdg"}, m_dir);
        EXPECT_EQ(run.nExit, 1) << c.what;
        const std::vector<std::string> lines = Lines(run.err);
        // One stderr line per expected error: the long-lines case gives three, one per line too
        // long, and the short line at 0:04 is not named.
        ASSERT_EQ(lines.size(), c.errors.size()) << c.what << ": " << run.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Every line starts with the program's name.
            EXPECT_EQ(lines[i].rfind("lrc2cdg: ", 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(c.errors[i]), std::string::npos) << c.what << ": " << lines[i];
        }
        EXPECT_EQ(ReadFile(m_dir / "old.cdg"), kOldTrack) << c.what;
        EXPECT_TRUE(Others({"in.lrc", "old.cdg"}).empty()) << c.what;
    }
}

TEST_F(Lrc2CdgCommandLine, WritesTheTrackWhereverTheOptionsStand) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uintmax_t nBytes;
    };
    // Size is seconds times 300 packets times 24 bytes: --length 10 gives 3000 packets, 72000
    // bytes.
    const Case cases[] = {
        {"--length first", {"--length", "10", "good.lrc", "out.cdg"}, 3000u * 24},
        {"--length last", {"good.lrc", "out.cdg", "--length", "4"}, 1200u * 24},
        {"--length=SECONDS", {"good.lrc", "--length=5", "out.cdg"}, 1500u * 24},
        {"after --", {"--length", "6", "--", "good.lrc", "out.cdg"}, 1800u * 24},
    };
    WriteFile(m_dir / "good.lrc", kGood);
    for (const Case& c : cases) {
        // Presetting the old contents makes the size check show that the file was rewritten.
        WriteFile(m_dir / "out.cdg", kOldTrack);
        const ProgramRun run = RunProgram(LRC2CDG, c.args, m_dir);
        ASSERT_EQ(run.nExit, 0) << c.what << ": " << run.err;
        EXPECT_EQ(fs::file_size(m_dir / "out.cdg"), c.nBytes) << c.what;
        EXPECT_TRUE(Others({"good.lrc", "out.cdg"}).empty()) << c.what;
        EXPECT_NE(run.out.find("out.cdg: 1 lines"), std::string::npos) << run.out;
    }
}

TEST_F(Lrc2CdgCommandLine, ReportsAnOutputItCannotWrite) {
    WriteFile(m_dir / "good.lrc", kGood);
    // A relative output is resolved from the run folder, where no such folders exist.
    const ProgramRun run = RunProgram(LRC2CDG, {"good.lrc", "no/such/dir/out.cdg"}, m_dir);
    EXPECT_EQ(run.nExit, 1);
    // Only the prefix is fixed, as the system's reason follows it.
    EXPECT_EQ(run.err.rfind("lrc2cdg: cannot write no/such/dir/out.cdg: ", 0), 0u) << run.err;
}

TEST_F(Lrc2CdgCommandLine, NeverWritesOverItsOwnInput) {
    WriteFile(m_dir / "demo.lrc", kGood);
    fs::create_directories(m_dir / "sub");
    // A symlink named like an output that points at the input.
    fs::create_symlink(m_dir / "demo.lrc", m_dir / "link.cdg");
    // Each name reaches the input by another spelling: bare, with ./, through sub and .., or via
    // the link; all must be refused.
    for (const std::string output : {"demo.lrc", "./demo.lrc", "sub/../demo.lrc", "link.cdg"}) {
        const ProgramRun run = RunProgram(LRC2CDG, {"demo.lrc", output}, m_dir);
        EXPECT_EQ(run.nExit, 1) << output;
        // The message repeats the output exactly as the user typed it.
        EXPECT_EQ(run.err,
                  "lrc2cdg: the output " + output + " is the lyrics file itself; name another\n");
        EXPECT_EQ(ReadFile(m_dir / "demo.lrc"), kGood) << output;
        // sub and link.cdg are set up by the test, not made by the run.
        EXPECT_TRUE(Others({"demo.lrc", "sub", "link.cdg"}).empty()) << output;
    }
}

TEST_F(Lrc2CdgCommandLine, RefusesAnInputTooLongForLyricsByItsSize) {
    // A sparse 2 GB file costs no disk; /dev/zero never ends.
    { std::ofstream(m_dir / "huge.lrc").close(); }
    // 2 << 30 is 2 GiB, far over the 4096 KiB limit in the expected message.
    fs::resize_file(m_dir / "huge.lrc", uintmax_t{2} << 30);
    // /dev/zero reports no size yet must be refused with the same message, so the read has to stop
    // at the limit.
    for (const std::string& input : {(m_dir / "huge.lrc").string(), std::string("/dev/zero")}) {
        WriteFile(m_dir / "old.cdg", kOldTrack);
        const ProgramRun run = RunProgram(LRC2CDG, {input, "old.cdg"}, m_dir);
        EXPECT_EQ(run.nExit, 1) << input;
        EXPECT_EQ(run.err,
                  "lrc2cdg: " + input + ": longer than 4096 KiB, too long for a lyrics file\n");
        EXPECT_EQ(ReadFile(m_dir / "old.cdg"), kOldTrack);
    }
}
