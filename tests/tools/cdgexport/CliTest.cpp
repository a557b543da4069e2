// The program as users run it: exit codes, messages, the progress line on a terminal and
// quiet otherwise, Ctrl+C, and a missing encoder named with its package.
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/RunProgram.h"
#include "tests/tools/cdgexport/TestMedia.h"

namespace fs = std::filesystem;
using namespace cdgexport::test;

namespace {

// A cdgexport process with both outputs on a pseudo-terminal, as in a user's shell.
class CTerminalChild {
public:
    // Puts CDGEXPORT_PATH first in argv, then the given arguments. forkpty makes the new
    // pseudo-terminal the child's controlling terminal and its standard streams, and gives the
    // parent the other end in m_fd. If execv fails, the child exits with 127. If the fork fails,
    // m_pid stays -1 and the destructor does nothing to a process.
    explicit CTerminalChild(const std::vector<std::string>& args) {
        // execv takes non-const char pointers but does not write through them. The strings only
        // need to live until execv, because the child has its own copy of memory.
        std::vector<char*> argv{const_cast<char*>(CDGEXPORT_PATH)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // forkpty returns 0 in the child, the child's pid in the parent, and -1 on failure.
        m_pid = ::forkpty(&m_fd, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Kills a child that is still running and reaps it, so no zombie is left behind. Wait sets
    // m_pid to -1, so a test that already waited skips the kill.
    ~CTerminalChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Reads what the child writes until the text contains want or the stream ends.
    bool ReadUntil(const std::string& want) {
        // One 60-second limit covers the whole call, however many reads it takes.
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_text.find(want) == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            // The 100 ms poll timeout lets the loop check the deadline even when the child writes
            // nothing. A poll error gives up at once.
            if (std::chrono::steady_clock::now() > tEnd || ::poll(&p, 1, 100) < 0) {
                return false;
            }
            // POLLHUP is included so that a closed terminal leads to a read that returns zero or
            // an error, which ends the wait with false instead of spinning until the deadline.
            if ((p.revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    return false;
                }
                // Text keeps growing across calls, so a later ReadUntil also searches output that
                // was read before.
                m_text.append(buffer, static_cast<size_t>(n));
            }
        }
        return true;
    }
    void Signal(int nSignal) { ::kill(m_pid, nSignal); }
    // Blocks until the child ends, then maps its status the way a shell does: a normal exit gives
    // its code, and death by a signal gives 128 plus the signal (SIGINT 2 gives 130). Later calls
    // return the cached value.
    int Wait() {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_pid = -1;
            m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return m_nExit;
    }
    const std::string& Text() const { return m_text; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    // Stays -1 until Wait reaps the child.
    int m_nExit = -1;
    std::string m_text;
};

// Each test gets a fresh folder holding empty in and out subfolders, a 3-second track and a
// 3-second WAV with the same base name.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = FreshFolder("cdgexport-cli");
        fs::create_directories(m_dir / "in");
        fs::create_directories(m_dir / "out");
        ASSERT_TRUE(WriteTrack(m_dir / "in" / "song.cdg", 3.0));
        ASSERT_TRUE(WriteWav(m_dir / "in" / "song.wav", MakeNoise(3.0)));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs cdgexport with these environment settings ("NAME=value") added.
    ProgramRun Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        // Builds the env command line: the NAME=value settings first, then the program path, then
        // its arguments. /usr/bin/env then runs cdgexport with those variables added, in m_dir.
        env.push_back(CDGEXPORT_PATH);
        env.insert(env.end(), args.begin(), args.end());
        return RunProgram("/usr/bin/env", env, m_dir);
    }
    std::string In(const std::string& name) const { return (m_dir / "in" / name).string(); }
    std::string Out(const std::string& name) const { return (m_dir / "out" / name).string(); }
    // What the runs left in the output folder.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        // The directory iterator gives names in no set order, so callers compare lists of at most
        // one name.
        for (const auto& entry : fs::directory_iterator(m_dir / "out")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_dir;
};

TEST_F(CliTest, HelpExitsZeroAndUsageMistakesExitTwoWithAHint) {
    const ProgramRun help = Run({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.out.find("usage: cdgexport [options] TRACK OUT"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    // Covers no arguments, only one path, a zero frame rate, an unsupported .mov output and an
    // unknown option. Each must exit 2, print the hint on stderr and write nothing to stdout.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"a.cdg"},
                                                 {"a.cdg", "a.mp4", "--fps", "0"},
                                                 {"a.cdg", "a.mov"},
                                                 {"a.cdg", "a.mp4", "--bogus"}}) {
        const ProgramRun r = Run(args);
        EXPECT_EQ(r.nExit, 2) << r.err;
        EXPECT_NE(r.err.find("(try 'cdgexport --help')"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(CliTest, FailuresExitOneWithTheReason) {
    const ProgramRun missing = Run({In("gone.cdg"), Out("o.mp4")});
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_NE(missing.err.find("cdgexport: cannot open the track " + In("gone.cdg")),
              std::string::npos)
        << missing.err;
    const ProgramRun folder = Run({In("song.cdg"), Out("no/such/o.mkv")});
    EXPECT_EQ(folder.nExit, 1);
    EXPECT_NE(folder.err.find("does not exist"), std::string::npos) << folder.err;
    // The failed run must leave nothing in the out folder.
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(CliTest, QuietWhenNotOnATerminalAndProgressLinesForAProgram) {
    const ProgramRun quiet = Run({In("song.cdg"), Out("song.mp4"), "--size", "320x240"});
    EXPECT_EQ(quiet.nExit, 0) << quiet.err;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
    EXPECT_TRUE(fs::is_regular_file(Out("song.mp4")));

    const ProgramRun r = Run({In("song.cdg"), Out("song.webm"), "--size", "320x240", "--progress"});
    EXPECT_EQ(r.nExit, 0) << r.err;
    std::istringstream lines(r.out);
    // Each progress record is two numbers with one decimal place and a whole number that may be
    // negative, for example "1.5 3.0 -1".
    const std::regex record(R"(\d+\.\d \d+\.\d -?\d+)");
    int nLines = 0;
    // nLines is counted in the loop's increment, and every line must match the record, not just
    // some of them.
    for (std::string line; std::getline(lines, line); ++nLines) {
        EXPECT_TRUE(std::regex_match(line, record)) << line;
    }
    EXPECT_GE(nLines, 1);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(CliTest, ProgressLineOnATerminal) {
    CTerminalChild child({In("song.cdg"), Out("song.mkv"), "--size", "320x240"});
    // Reading up to the closing "wrote" line means the export finished before Wait is called.
    EXPECT_TRUE(child.ReadUntil("wrote " + Out("song.mkv")));
    EXPECT_EQ(child.Wait(), 0);
    const std::string& text = child.Text();
    // "\rcdgexport:  NN%..." updated in place, then cleared before the closing line.
    EXPECT_NE(text.find("\rcdgexport:"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d+%)"))) << text;
    EXPECT_NE(text.find("s of video in"), std::string::npos) << text;
}

TEST_F(CliTest, CtrlCStopsAndRemovesThePartialFile) {
    // Long enough to be caught in the middle.
    ASSERT_TRUE(WriteTrack(m_dir / "in" / "long.cdg", 120.0));
    ASSERT_TRUE(WriteWav(m_dir / "in" / "long.wav", MakeNoise(120.0)));
    CTerminalChild child({In("long.cdg"), Out("long.mp4")});
    // The first "%" shows the progress line has started, so the export is under way when the
    // signal is sent.
    ASSERT_TRUE(child.ReadUntil("%")) << "no progress from the export";
    child.Signal(SIGINT);
    EXPECT_TRUE(child.ReadUntil("stopped; " + Out("long.mp4") + " was not written"))
        << child.Text();
    // Through Wait's mapping, 130 is accepted both from an exit with that code and from death by
    // SIGINT.
    EXPECT_EQ(child.Wait(), 128 + SIGINT);
    // The streamed message is built only when the expectation fails, so front() is called only on
    // a non-empty list.
    EXPECT_TRUE(Outputs().empty()) << Outputs().front();
}

TEST_F(CliTest, TermAndHangUpStopLikeCtrlCWithTheirOwnExitStatus) {
    // SIGTERM is what a logout, a service manager or the player's Cancel sends.
    ASSERT_TRUE(WriteTrack(m_dir / "in" / "long.cdg", 120.0));
    ASSERT_TRUE(WriteWav(m_dir / "in" / "long.wav", MakeNoise(120.0)));
    // Each signal gets its own child. The out folder must be empty after each one, so the next
    // iteration starts clean.
    for (int nSignal : {SIGTERM, SIGHUP}) {
        CTerminalChild child({In("long.cdg"), Out("long.mp4")});
        ASSERT_TRUE(child.ReadUntil("%")) << "no progress from the export";
        child.Signal(nSignal);
        EXPECT_TRUE(child.ReadUntil("stopped; " + Out("long.mp4") + " was not written"))
            << child.Text();
        EXPECT_EQ(child.Wait(), 128 + nSignal);
        EXPECT_TRUE(Outputs().empty()) << Outputs().front();
    }
}

TEST_F(CliTest, APieceLeftByAKilledExportGoesWithTheNextExportThere) {
    ASSERT_TRUE(WriteTrack(m_dir / "in" / "long.cdg", 120.0));
    ASSERT_TRUE(WriteWav(m_dir / "in" / "long.wav", MakeNoise(120.0)));
    {
        CTerminalChild child({In("long.cdg"), Out("long.mp4")});
        ASSERT_TRUE(child.ReadUntil("%")) << "no progress from the export";
        // SIGKILL cannot be caught, so the export has no chance to remove its partial file.
        child.Signal(SIGKILL);
        // 128 + 9 = 137.
        EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    }
    const std::vector<std::string> left = Outputs();
    ASSERT_EQ(left.size(), 1u) << "the killed export's piece";
    // rfind at position 0 returning 0 tests that the name starts with ".long.mp4.".
    EXPECT_EQ(left.front().rfind(".long.mp4.", 0), 0u) << left.front();
    const ProgramRun next = Run({In("song.cdg"), Out("song.mp4"), "--size", "320x240"});
    EXPECT_EQ(next.nExit, 0) << next.err;
    // The next export in the same folder must remove the leftover piece and leave only its own
    // output.
    EXPECT_EQ(Outputs(), std::vector<std::string>{"song.mp4"});
}

TEST_F(CliTest, AMissingEncoderNamesItsPackage) {
    // The system's plugins without the one that holds the encoder, in a registry of our own.
    struct Case {
        const char* pszOutput;
        const char* pszPlugin;
        const char* pszEncoderAndPackage;
    };
    const Case cases[] = {
        {"o.mp4", "libgstx264.so",
         "x264enc is not installed: install the Debian package "
         "gstreamer1.0-plugins-ugly"},
        {"o.webm", "libgstvpx.so",
         "vp9enc is not installed: install the Debian package "
         "gstreamer1.0-plugins-good"},
        {"o.mkv", "libgstlibav.so",
         "avenc_aac is not installed: install the Debian package "
         "gstreamer1.0-libav"},
    };
    for (const Case& c : cases) {
        const fs::path plugins = m_dir / "plugins";
        // Clears the previous case's symlinks so that only this case's plugin is missing.
        fs::remove_all(plugins);
        fs::create_directories(plugins);
        // Links every system plugin except the one that holds the encoder.
        for (const auto& entry : fs::directory_iterator(GST_SYSTEM_PLUGIN_DIR)) {
            if (entry.path().filename() != c.pszPlugin) {
                fs::create_symlink(entry.path(), plugins / entry.path().filename());
            }
        }
        // Removing the registry file makes GStreamer scan the new plugin folder, instead of using
        // a registry cached by the previous case.
        fs::remove(m_dir / "registry.bin");
        const ProgramRun r =
            Run({In("song.cdg"), Out(c.pszOutput)},
                {"GST_PLUGIN_SYSTEM_PATH_1_0=" + plugins.string(),
                 "GST_REGISTRY_1_0=" + (m_dir / "registry.bin").string(), "GST_PLUGIN_PATH_1_0="});
        EXPECT_EQ(r.nExit, 1) << c.pszOutput;
        EXPECT_NE(r.err.find(c.pszEncoderAndPackage), std::string::npos) << r.err;
        EXPECT_TRUE(Outputs().empty());
    }
}

}  // namespace
