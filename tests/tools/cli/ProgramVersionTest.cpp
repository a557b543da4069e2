// Every installed program says the project's version, and the player answers --version and
// --help before it needs a display.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"
#include "tests/support/ScratchFolder.h"
#include "version/Version.h"

namespace fs = std::filesystem;

namespace {

class ProgramVersion : public ScratchFolderTest {
protected:
    // Runs the program in an empty folder; nothing may be left there.
    ProgramRun Run(const char* path, const std::vector<std::string>& args) {
        Clear();
        const ProgramRun run = RunProgram(path, args, m_dir);
        // EXPECT rather than ASSERT, so the run is still returned when files were left.
        EXPECT_TRUE(fs::is_empty(m_dir)) << path << " left files behind";
        return run;
    }
};

TEST_F(ProgramVersion, EveryProgramNamesItselfAndTheProjectVersion) {
    struct Program {
        const char* path;
        std::string said;
    };
    // Tools print "NAME (Quillet) VERSION"; the player is checked for "quillet VERSION" instead.
    const std::string tool = std::string(" (Quillet) ") + quillet::kVersion + "\n";
    const Program programs[] = {
        {CDGEXPORT, "cdgexport" + tool},
        {CDGRENDER, "cdgrender" + tool},
        {CDGSAMPLE, "cdgsample" + tool},
        {LRC2CDG, "lrc2cdg" + tool},
        {MUSICGEN, "musicgen" + tool},
        {QUILLET_LIBRARY, "quillet-library" + tool},
        {REGSVR, "regsvr" + tool},
        {SKELLAN_TUNE, "skellan-tune" + tool},
        {QUILLET, std::string("quillet ") + quillet::kVersion + "\n"},
    };
    for (const Program& program : programs) {
        const ProgramRun run = Run(program.path, {"--version"});
        EXPECT_EQ(run.nExit, 0) << program.path << ": " << run.err;
        EXPECT_EQ(run.out, program.said);
        // Nothing may be written to stderr when asking for the version.
        EXPECT_EQ(run.err, "") << program.path;
    }
}

TEST_F(ProgramVersion, PlayerHelpNamesAManualThatIsThere) {
    const ProgramRun run = Run(QUILLET, {"--help"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    // rfind at position 0 returns 0 only when the output starts with the prefix.
    EXPECT_EQ(run.out.rfind("usage: quillet ", 0), 0u) << run.out;
    const std::string marker = "The manual: ";
    const size_t at = run.out.find(marker);
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t start = at + marker.size();
    // The path runs from the marker to the line's end; with no newline, find gives npos and substr
    // takes the rest.
    const std::string manual = run.out.substr(start, run.out.find('\n', start) - start);
    // A relative path is checked against the test process's working directory, not the run folder.
    EXPECT_TRUE(fs::is_regular_file(manual)) << manual;
}

}  // namespace
