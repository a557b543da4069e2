// A test fixture with a folder of its own, empty at the start of every test and gone after
// it, and whole-file reads and writes for what tests put there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class ScratchFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Empties the folder again (for a test that runs several cases in turn).
    void Clear();
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

    static void WriteFile(const std::filesystem::path& path, const std::string& text);
    // The whole file; empty when it cannot be read.
    static std::string ReadFile(const std::filesystem::path& path);

    std::filesystem::path m_dir;
};
