// CTempFolder: the evening's media folder, removed at the end, and at the next start when a
// killed run left it behind.
#pragma once

#include <filesystem>

namespace evening {

class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    bool IsMade() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace evening
