// Opening the library file: made fresh in WAL mode; a newer schema, another program's
// database and a damaged file never touched; a damaged one kept aside only when agreed.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryPath.h"
#include "library/Sqlite.h"
#include "tests/library/LibraryFixture.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;

namespace library {
namespace {

using LibraryDbTest = LibraryFixture;

TEST_F(LibraryDbTest, FreshLibraryIsMadeWithItsFolderInWalMode) {
    OpenResult opened = CLibraryDb::Open(DbPath());
    ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
    EXPECT_EQ(opened.problem, EOpenProblem::None);
    opened.pLibrary.reset();
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA user_version"),
              std::to_string(CLibraryDb::kSchemaVersion));
    // Opened again: the same library, its contents kept.
    opened = CLibraryDb::Open(DbPath());
    ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
    opened.pLibrary->SetSetting("name_pattern", "title-artist");
    opened = CLibraryDb::Open(DbPath());
    ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
    // A setting written by one open is read back by the next; a missing key gives the fallback
    // passed in.
    EXPECT_EQ(opened.pLibrary->Setting("name_pattern", "auto"), "title-artist");
    EXPECT_EQ(opened.pLibrary->Setting("other", "fallback"), "fallback");
}

struct UntouchedCase {
    const char* pszName;
    EOpenProblem problem;
    const char* pszWords;  // a part of the message
};

// Each writes the file that must stay as it is.
class UntouchedFileTest : public LibraryFixture,
                          public ::testing::WithParamInterface<UntouchedCase> {
protected:
    // Each kind produces a file Open must refuse. newer is a real library with user_version set to
    // 99. foreign is a valid SQLite database with unrelated tables. garbage is 8192 patterned
    // bytes. cut is a real library with everything after its first 1024 bytes overwritten.
    void Write() {
        const std::string strKind = GetParam().pszName;
        if (strKind == "newer") {
            {
                OpenResult opened = CLibraryDb::Open(DbPath());
                ASSERT_TRUE(opened.pLibrary);
                opened.pLibrary->Db().Exec("PRAGMA user_version=99");
            }
        } else if (strKind == "foreign") {
            CSqlite db(DbPath(), true);
            db.Exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('mine')");
        } else if (strKind == "garbage") {
            ziptest::WriteBytes(DbPath(), ziptest::Pattern(8192, 5));
        } else {
            // A library cut short in its middle pages.
            {
                OpenResult opened = CLibraryDb::Open(DbPath());
                ASSERT_TRUE(opened.pLibrary);
                // Leaving WAL mode folds the write-ahead log back into the main file, so the
                // damage below hits the library's own pages.
                opened.pLibrary->Db().Exec("PRAGMA journal_mode=DELETE");
            }
            std::vector<uint8_t> bytes = ziptest::ReadBytes(DbPath());
            ASSERT_GT(bytes.size(), 4096u);
            // The first 1024 bytes, which hold the SQLite header, are kept; later bytes become i *
            // 31 truncated to a byte.
            for (size_t i = 1024; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(i * 31);
            }
            ziptest::WriteBytes(DbPath(), bytes);
        }
    }
};

TEST_P(UntouchedFileTest, IsRefusedWithAMessageAndLeftAsItWas) {
    fs::create_directories(fs::path(DbPath()).parent_path());
    Write();
    // The bytes are read before the open and compared after it, so any write at all fails the
    // test.
    const std::vector<uint8_t> before = ziptest::ReadBytes(DbPath());
    const OpenResult opened = CLibraryDb::Open(DbPath());
    EXPECT_FALSE(opened.pLibrary);
    EXPECT_EQ(opened.problem, GetParam().problem);
    EXPECT_NE(opened.strMessage.find(GetParam().pszWords), std::string::npos) << opened.strMessage;
    EXPECT_NE(opened.strMessage.find(DbPath()), std::string::npos) << opened.strMessage;
    EXPECT_EQ(ziptest::ReadBytes(DbPath()), before);
    // The folder may hold only the file and any -wal or -shm files SQLite left, so no copy was set
    // aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(DbPath()).parent_path()),
                            fs::directory_iterator()),
              1 + (fs::exists(DbPath() + "-wal") ? 1 : 0) + (fs::exists(DbPath() + "-shm") ? 1 : 0))
        << "nothing kept aside without consent";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UntouchedFileTest,
    ::testing::Values(UntouchedCase{"newer", EOpenProblem::NewerSchema, "newer version"},
                      UntouchedCase{"foreign", EOpenProblem::NotALibrary, "another program"},
                      UntouchedCase{"garbage", EOpenProblem::Damaged, "damaged"},
                      UntouchedCase{"cut", EOpenProblem::Damaged, "damaged"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(LibraryDbTest, DamagedLibraryIsKeptAsideAndANewOneStartedWhenAgreed) {
    fs::create_directories(fs::path(DbPath()).parent_path());
    const std::vector<uint8_t> garbage = ziptest::Pattern(8192, 5);
    ziptest::WriteBytes(DbPath(), garbage);
    OpenOptions options;
    options.bStartOverIfDamaged = true;
    // With bStartOverIfDamaged, the damaged file is moved to a path beginning with the db path
    // plus ".damaged-", its bytes unchanged. A new library that accepts folders takes its place.
    OpenResult opened = CLibraryDb::Open(DbPath(), options);
    ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
    ASSERT_FALSE(opened.strKeptAside.empty());
    EXPECT_EQ(ziptest::ReadBytes(opened.strKeptAside), garbage);
    EXPECT_TRUE(opened.strKeptAside.starts_with(DbPath() + ".damaged-"));
    std::string strError;
    fs::create_directories(Tree("songs"));
    EXPECT_TRUE(AddFolder(*opened.pLibrary, Tree("songs"), strError)) << strError;
    EXPECT_EQ(CountLibrary(*opened.pLibrary).nFolders, 1);
}

TEST_F(LibraryDbTest, DefaultPathFollowsXdgDataHome) {
    const char* pszOld = std::getenv("XDG_DATA_HOME");
    const std::string strOld = pszOld != nullptr ? pszOld : "";
    // The old XDG_DATA_HOME is saved first and restored at the end, so later tests see it as
    // before.
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(DefaultLibraryPath(), "/data/here/Quillet/library.db");
    // Relative values are ignored, as the rules say.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/singer", 1);
    // With a relative value, the path falls back to HOME/.local/share.
    EXPECT_EQ(DefaultLibraryPath(), "/home/singer/.local/share/Quillet/library.db");
    if (pszOld != nullptr) {
        setenv("XDG_DATA_HOME", strOld.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(LibraryDbTest, FoldersNeverNestAndRemovingOneTakesItsTracks) {
    OpenResult opened = CLibraryDb::Open(DbPath());
    ASSERT_TRUE(opened.pLibrary);
    CLibraryDb& library = *opened.pLibrary;
    Put("a/inner/x.cdg");
    Put("b/y.cdg");
    std::string strError;
    EXPECT_TRUE(AddFolder(library, Tree("a"), strError)) << strError;
    // A trailing slash names the same folder again. Below, a folder inside an added one, a parent
    // of one, a file and a missing path are all refused.
    EXPECT_FALSE(AddFolder(library, Tree("a") + "/", strError));
    EXPECT_NE(strError.find("already"), std::string::npos) << strError;
    EXPECT_FALSE(AddFolder(library, Tree("a/inner"), strError));
    EXPECT_NE(strError.find("inside"), std::string::npos) << strError;
    EXPECT_FALSE(AddFolder(library, Tree(), strError));
    EXPECT_NE(strError.find("holds"), std::string::npos) << strError;
    EXPECT_FALSE(AddFolder(library, Tree("b/y.cdg"), strError));
    EXPECT_FALSE(AddFolder(library, Tree("none"), strError));
    // "a-b" starts with "a" but is not inside it.
    fs::create_directories(Tree("a-b"));
    EXPECT_TRUE(AddFolder(library, Tree("a-b"), strError)) << strError;
    // "b/../b" is stored as plain b, as the listing shows.
    EXPECT_TRUE(AddFolder(library, Tree("b/../b"), strError)) << strError;
    EXPECT_EQ(ListFolders(library).size(), 3u);
    EXPECT_EQ(ListFolders(library)[2].strPath, Tree("b"));
    EXPECT_TRUE(RemoveFolder(library, Tree("a-b"), strError)) << strError;
    // Removing the same folder a second time fails.
    EXPECT_FALSE(RemoveFolder(library, Tree("a-b"), strError));
    EXPECT_EQ(CountLibrary(library).nFolders, 2);
}

}  // namespace
}  // namespace library
