// regsvr as a user runs it: registering and unregistering Skellan.ax, and refusing bad input.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/ComRuntime.h"
#include "tests/support/RunProgram.h"
#include "vocalremover/IVocalRemover.h"

namespace fs = std::filesystem;

namespace {

// Each test points QUILLET_REGISTRY at a store named with this process's pid. SetUp clears any
// leftover, and TearDown removes the store and its lock file.
class Regsvr : public testing::Test {
protected:
    void SetUp() override {
        m_store =
            fs::temp_directory_path() / ("regsvr-test-" + std::to_string(::getpid()) + ".ini");
        fs::remove(m_store);
        ::setenv("QUILLET_REGISTRY", m_store.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUILLET_REGISTRY");
        fs::remove(m_store);
        fs::remove(m_store.string() + ".lock");
    }
    // Runs regsvr through the shell with its output discarded. Returns the exit code, or -1 if the
    // program did not exit normally.
    static int Run(const std::string& arguments) {
        const std::string command =
            std::string("'") + REGSVR + "' " + arguments + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path m_store;
};

// The server path is single-quoted for the shell command line.
const std::string kServer = std::string("'") + SKELLAN_AX + "'";

}  // namespace

TEST_F(Regsvr, RegistersAndUnregistersTheServer) {
    ASSERT_EQ(Run("register " + kServer), 0);
    const com::CRegistryStore store(m_store.string());
    const std::string inproc =
        com::JoinKey(com::ClassKey(skellan::CLSID_VocalRemover), "InprocServer32");
    // Registering writes the default value of InprocServer32 as the canonical path of the server.
    EXPECT_EQ(store.GetValue(inproc, ""), fs::canonical(SKELLAN_AX).string());
    EXPECT_EQ(Run("unregister " + kServer), 0);
    EXPECT_FALSE(store.KeyExists(com::ClassKey(skellan::CLSID_VocalRemover)));
    EXPECT_EQ(Run("unregister " + kServer), 0) << "a second unregistration still succeeds";
    EXPECT_EQ(Run("info " + kServer), 0);
}

TEST_F(Regsvr, RefusesWhatIsNotASelfRegisteringServer) {
    // A missing file, a file that is not a server, and a folder each exit 1.
    EXPECT_EQ(Run("register /nonexistent/Skellan.ax"), 1);
    EXPECT_EQ(Run(std::string("register '") + NOT_A_SERVER + "'"), 1);
    EXPECT_EQ(Run("register '" + m_store.parent_path().string() + "'"), 1) << "a folder";
    // None of these refusals creates the store.
    EXPECT_FALSE(fs::exists(m_store)) << "nothing was written";
}

TEST_F(Regsvr, ABadStoreIsNamedWithTheReasonInWordsAndLeftIntact) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& store);
        off_t nFileSizeLimit;  // 0: none
        const char* reason;
    };
    const Case cases[] = {
        {"a 2 GB store",
         [](const fs::path& store) {
             std::ofstream(store).close();
             // 2 << 30 bytes is 2 GiB, far above the 4096 KiB limit in the expected message.
             fs::resize_file(store, uintmax_t{2} << 30);  // sparse: no disk taken
         },
         0,
         "(0x800700DF): the registry store %s is larger than 4096 KiB, too large for a "
         "store; it was left as it is"},
        {"random bytes",
         [](const fs::path& store) {
             // A fixed seed keeps the bytes the same on every run. 1 MiB is under the size limit,
             // so the store is refused as malformed, not as too large.
             std::mt19937 random(7);
             std::ofstream out(store, std::ios::binary);
             for (int i = 0; i < (1 << 20); ++i)
                 out.put(static_cast<char>(random()));
         },
         0, "(0x8004022F): the registry store %s is not a well-formed store; it was left as it is"},
        {"a full disk",
         [](const fs::path& store) {
             std::ofstream out(store);
             for (int i = 0; i < 64; ++i)
                 out << "[HKEY_CLASSES_ROOT\\Old\\Key" << i << "]\n";
         },
         // Room for the error line, not for the store rewritten with its 64 keys.
         1024, "(0x8007001B): the registry store %s cannot be written: File too large"},
    };
    for (const Case& c : cases) {
        fs::remove(m_store);
        c.make(m_store);
        const uintmax_t nSize = fs::file_size(m_store);
        // The store's size and its first 4096 bytes are taken before the run. A short file leaves
        // the zero fill in place, the same as the later read, so any change shows.
        std::string head(4096, '\0');
        std::ifstream(m_store, std::ios::binary).read(head.data(), 4096);
        ProgramSetting setting;
        if (c.nFileSizeLimit > 0)
            setting.nFileSizeLimit = c.nFileSizeLimit;
        const ProgramRun run =
            RunProgram(REGSVR, {"register", SKELLAN_AX}, m_store.parent_path(), setting);
        EXPECT_EQ(run.nExit, 1) << c.what;
        std::string expected = c.reason;
        // The store's path takes the place of "%s" in the expected message.
        expected.replace(expected.find("%s"), 2, m_store.string());
        EXPECT_EQ(run.err, "regsvr: DllRegisterServer failed " + expected + "\n") << c.what;
        EXPECT_EQ(fs::file_size(m_store), nSize) << c.what;
        std::string after(4096, '\0');
        std::ifstream(m_store, std::ios::binary).read(after.data(), 4096);
        EXPECT_EQ(after, head) << c.what;
    }
}

TEST_F(Regsvr, TheLockBesideTheStoreIsNamedInTheHelp) {
    const ProgramRun help = RunProgram(REGSVR, {"--help"}, m_store.parent_path());
    EXPECT_NE(help.out.find("The registry store is " + m_store.string()), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("with .lock added is its lock"), std::string::npos) << help.out;
    ASSERT_EQ(Run("register " + kServer), 0);
    // After a registration, the lock file named in the help exists beside the store.
    EXPECT_TRUE(fs::exists(com::CRegistryStore(m_store.string()).LockPath()));
}
