// A scratch folder for library tests: a tree of tracks to scan and a database file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace library {

class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture();
    ~LibraryFixture() override;

    // Writes a file below the tree (folders made), of nBytes bytes.
    std::string Put(const std::string& strRelative, size_t nBytes = 96);
    // A zip below the tree holding these entries (each of a few bytes).
    std::string PutZip(const std::string& strRelative, const std::vector<std::string>& entries);
    std::string Tree(const std::string& strRelative = {}) const;
    std::string DbPath() const { return (m_dir / "db" / "library.db").string(); }

    std::filesystem::path m_dir;
};

// One value of the database at that path, by a query (its first column of its first row).
std::string QueryOne(const std::string& strDb, const std::string& strSql);

}  // namespace library
