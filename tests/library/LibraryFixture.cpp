// The library tests' scratch folder.
#include "tests/library/LibraryFixture.h"

#include <fstream>

#include <stdlib.h>

#include "library/Sqlite.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;

namespace library {

namespace {

// mkdtemp swaps the six X's in the template for a unique suffix and creates that folder, writing
// into the string's own buffer, so a mutable std::string is passed through data(). Each fixture
// therefore gets a fresh, empty folder.
fs::path MakeDir() {
    std::string strTemplate = (fs::temp_directory_path() / "library-test-XXXXXX").string();
    return ::mkdtemp(strTemplate.data());
}

}  // namespace

LibraryFixture::LibraryFixture() : m_dir(MakeDir()) {
    fs::create_directories(m_dir / "tree");
}

LibraryFixture::~LibraryFixture() {
    // Every filesystem call below reports into ec and its errors are ignored, so teardown never
    // throws.
    std::error_code ec;
    // Folders a test made unreadable must be readable again to go.
    for (auto it = fs::recursive_directory_iterator(
             m_dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so the symlink check keeps rights from being changed through
        // a link such as the scan test's "loop", which points back at the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // The tree is restored directly as well, in case an error recorded in ec ended the walk before
    // it got there.
    fs::permissions(m_dir / "tree", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
}

// An empty argument gives the tree without a trailing separator. Tracks() in the scan tests strips
// Tree().size() + 1 characters and relies on this.
std::string LibraryFixture::Tree(const std::string& strRelative) const {
    return strRelative.empty() ? (m_dir / "tree").string()
                               : (m_dir / "tree" / strRelative).string();
}

// Opening an existing file truncates it, so calling Put again with a new size replaces the file.
// The rescan test uses this to grow a track from 96 to 192 bytes. nBytes 0 gives an empty file.
std::string LibraryFixture::Put(const std::string& strRelative, size_t nBytes) {
    const fs::path path = Tree(strRelative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(nBytes, 'x');
    return path.string();
}

// Each entry gets 48 bytes from ziptest::Pattern(48, 7). A failed write is recorded as a test
// failure, but the path is still returned.
std::string LibraryFixture::PutZip(const std::string& strRelative,
                                   const std::vector<std::string>& entries) {
    const fs::path path = Tree(strRelative);
    fs::create_directories(path.parent_path());
    std::vector<ziptest::ZipEntry> zipEntries;
    for (const std::string& strEntry : entries) {
        zipEntries.push_back({strEntry, ziptest::Pattern(48, 7), false, false});
    }
    EXPECT_TRUE(ziptest::WriteZip(path.string(), zipEntries));
    return path.string();
}

// Opens its own connection on every call, apart from any open CLibraryDb. It returns an empty
// string when the query yields no row.
std::string QueryOne(const std::string& strDb, const std::string& strSql) {
    CSqlite db(strDb, false);
    CStatement query(db, strSql.c_str());
    return query.Step() ? query.Text(0) : std::string();
}

}  // namespace library
