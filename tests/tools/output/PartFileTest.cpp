// The part file: whole or nothing under the target's name, its name and owner, the sweep of
// parts whose writer is gone, and their removal when a signal ends the writer.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ScratchFolder.h"
#include "tools/output/PartFile.h"
#include "tools/output/PartSignals.h"

namespace fs = std::filesystem;
using namespace output;

namespace {

class PartFileTest : public ScratchFolderTest {
protected:
    // A pid no process has: a child that has ended and been reaped.
    static pid_t GonePid() {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }
};

// Creates a part, writes it, and commits it, then checks that the target reads "old" until Commit
// and "new" after it, with no part left behind.
TEST_F(PartFileTest, TheTargetIsTheOldFileUntilCommitThenTheWholeNewOne) {
    const fs::path target = m_dir / "track.cdg";
    WriteFile(target, "old");
    std::string error;
    {
        CPartFile part;
        ASSERT_TRUE(part.Create(target.string(), error)) << error;
        // The path is kept in a local because Commit clears GetPath, as the check after Commit
        // shows.
        const fs::path partPath = part.GetPath();
        EXPECT_EQ(partPath.parent_path(), m_dir) << "beside the target, on its file system";
        // OwnerOfPart reads the writer's pid back out of the part's file name. Here that is this
        // test process.
        EXPECT_EQ(OwnerOfPart(partPath.filename().string()), ::getpid());
        WriteFile(partPath, "new");
        EXPECT_EQ(ReadFile(target), "old");
        ASSERT_TRUE(part.Commit(error)) << error;
        EXPECT_TRUE(part.GetPath().empty());
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"track.cdg"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    EXPECT_NE(fs::status(target).permissions() & fs::perms::group_read, fs::perms::none)
        << "a new file's usual permissions, not mkstemp's private ones";

    {
        // Leaving this block without Commit runs the destructor. The checks below show that it
        // removes the part and leaves the committed target untouched.
        CPartFile dropped;
        ASSERT_TRUE(dropped.Create(target.string(), error)) << error;
        WriteFile(dropped.GetPath(), "half");
    }
    EXPECT_EQ(ReadFile(target), "new") << "an uncommitted part goes and the target stays";
    EXPECT_EQ(Names(), std::vector<std::string>{"track.cdg"});
}

TEST_F(PartFileTest, FailuresNameTheTargetAndLeaveNothing) {
    std::string error;
    CPartFile part;
    // The folder "no" does not exist, so Create fails. The message must name the target path, not
    // a part path.
    EXPECT_FALSE(part.Create((m_dir / "no" / "out.cdg").string(), error));
    EXPECT_NE(error.find("cannot write " + (m_dir / "no" / "out.cdg").string()), std::string::npos)
        << error;
    // The same object is reused after its failed Create.
    ASSERT_TRUE(part.Create((m_dir / "out.cdg").string(), error)) << error;
    fs::remove(part.GetPath());  // the part vanished under the writer
    // Commit fails once the part is gone. The error starts with the target's file name.
    EXPECT_FALSE(part.Commit(error));
    EXPECT_NE(error.find("out.cdg: "), std::string::npos) << error;
    // Neither failure leaves a target or a part in the folder.
    EXPECT_TRUE(Names().empty());
}

// Each case pairs a name with the owner OwnerOfPart must read, or -1 for none. Owned names are a
// dot, a name, a dot, a pid, a dash, six characters and ".part". For example,
// ".song.mp4.1234-aB3xY9.part" gives 1234. The name itself may end in ".part", as the third case
// shows.
TEST_F(PartFileTest, OnlyPartNamesCarryAnOwner) {
    const struct {
        const char* name;
        long nOwner;
    } cases[] = {
        {".song.mp4.1234-aB3xY9.part", 1234},
        {".a.1-000000.part", 1},
        {".song.mp4.part.77-abcdef.part", 77},
        {"song.mp4.1234-aB3xY9.part", -1},   // not hidden
        {".song.mp4.1234-aB3xY.part", -1},   // five random characters
        {".song.mp4.1234-aB3xY9.tmp", -1},   // another suffix
        {".song.mp4-aB3xY9.part", -1},       // no pid
        {"..1234-aB3xY9.part", -1},          // no name
        {".song.0-aB3xY9.part", -1},         // pid 0
        {".s.12345678901-aB3xY9.part", -1},  // more digits than a pid has
        {".registry.ini.XYZ123", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OwnerOfPart(c.name), c.nOwner) << c.name;
}

TEST_F(PartFileTest, ASweepRemovesOnlyThePartsOfWritersThatAreGone) {
    // Only `gone` belongs to a reaped pid. This process and its parent are alive, and "keep.cdg"
    // is not a part name.
    const std::string gone = ".a.cdg." + std::to_string(GonePid()) + "-abcdef.part";
    const std::string mine = ".b.cdg." + std::to_string(::getpid()) + "-abcdef.part";
    const std::string parent = ".c.cdg." + std::to_string(::getppid()) + "-abcdef.part";
    const std::string other = "keep.cdg";
    for (const std::string& name : {gone, mine, parent, other})
        WriteFile(m_dir / name, "x");
    // A folder with a gone writer's part name must stay, because only files are swept.
    const std::string goneFolder = ".d.cdg." + std::to_string(GonePid()) + "-abcdef.part";
    fs::create_directory(m_dir / goneFolder);  // not a file of ours
    // The return value is the count removed: 1, the `gone` file.
    EXPECT_EQ(RemoveLeftoverParts(m_dir.string()), 1);
    std::vector<std::string> left{mine, parent, goneFolder, other};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(), left);

    // The first part in a folder sweeps it first; later ones in this run do not read it.
    const fs::path fresh = m_dir / "fresh";
    fs::create_directory(fresh);
    // The same leftover name is put in a folder no part has been made in yet.
    WriteFile(fresh / gone, "x");
    std::string error;
    {
        CPartFile part;
        ASSERT_TRUE(part.Create((fresh / "e.cdg").string(), error)) << error;
    }
    // Creating the first part in `fresh` swept the leftover.
    EXPECT_FALSE(fs::exists(fresh / gone));
    // The leftover is put back. A second Create in the same folder, in the same process, must
    // leave it.
    WriteFile(fresh / gone, "x");
    {
        CPartFile part;
        ASSERT_TRUE(part.Create((fresh / "f.cdg").string(), error)) << error;
    }
    EXPECT_TRUE(fs::exists(fresh / gone)) << "one sweep a run";
}

TEST_F(PartFileTest, AReplacedFileKeepsItsPermissions) {
    const fs::path target = m_dir / "private.cdg";
    WriteFile(target, "old");
    // The target gets owner read and write only. The checks after Commit show that the replacement
    // keeps exactly that mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    CPartFile part;
    std::string error;
    ASSERT_TRUE(part.Create(target.string(), error)) << error;
    WriteFile(part.GetPath(), "new");
    ASSERT_TRUE(part.Commit(error)) << error;
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PartFileTest, AnEndingSignalRemovesTheOpenPartsFirst) {
    // Each signal runs in its own child. The child installs the handlers before Create, reports
    // readiness with one byte on the pipe, then waits in pause.
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        const fs::path target = m_dir / "out.cdg";
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            RemovePartsOnSignals();
            CPartFile part;
            std::string error;
            if (!part.Create(target.string(), error))
                ::_exit(3);
            (void)!::write(pipeFds[1], "r", 1);
            ::pause();
            ::_exit(4);
        }
        char ready = 0;
        // The parent blocks for that byte, so the part surely exists before the signal is sent.
        ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Only the part is there. The target was never written.
        EXPECT_EQ(Names().size(), 1u) << "the part while the writer runs";
        ::kill(pid, nSignal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must die by the signal itself, not reach _exit(4), so removing the part cannot
        // end in a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == nSignal)
            << "ends by the signal, as a shell expects: " << nSignal;
        EXPECT_TRUE(Names().empty()) << nSignal;
    }
}

// The same file is reached through ".", a symlink and a hard link. A name that does not exist
// matches nothing, and two empty strings do not match even though they are equal.
TEST_F(PartFileTest, SameFileSeesThroughOtherSpellings) {
    WriteFile(m_dir / "a.lrc", "x");
    fs::create_symlink(m_dir / "a.lrc", m_dir / "link.lrc");
    fs::create_hard_link(m_dir / "a.lrc", m_dir / "hard.lrc");
    EXPECT_TRUE(IsSameFile((m_dir / "a.lrc").string(), (m_dir / "." / "a.lrc").string()));
    EXPECT_TRUE(IsSameFile((m_dir / "a.lrc").string(), (m_dir / "link.lrc").string()));
    EXPECT_TRUE(IsSameFile((m_dir / "a.lrc").string(), (m_dir / "hard.lrc").string()));
    EXPECT_FALSE(IsSameFile((m_dir / "a.lrc").string(), (m_dir / "b.lrc").string()));
    EXPECT_FALSE(IsSameFile("", ""));
}

}  // namespace
