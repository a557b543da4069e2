/*
 * Gives each test a fresh folder made by mkdtemp under the system temp directory in SetUp and
 * removes it, with everything in it, in TearDown; Clear and Names work on that folder in between,
 * and the static helpers write and read whole files in binary mode.
 */
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void ScratchFolderTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "quillet-test.XXXXXX").string();
    // mkdtemp fills in the six X's in place, so pattern names the new folder only when it returns
    // non-null; a failed assert returns early and leaves m_dir empty, which TearDown checks.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "cannot make a scratch folder";
    m_dir = pattern;
}

void ScratchFolderTest::TearDown() {
    std::error_code error;
    if (!m_dir.empty()) {
        fs::remove_all(m_dir, error);
    }
}

void ScratchFolderTest::Clear() {
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        fs::remove_all(entry.path());
    }
}

std::vector<std::string> ScratchFolderTest::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchFolderTest::WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ScratchFolderTest::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
