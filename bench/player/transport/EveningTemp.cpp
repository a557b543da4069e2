// The media folder: "quillet-evening-<pid>.XXXXXX" in the temporary folder; one whose
// process is gone is a leftover.
#include "bench/player/transport/EveningTemp.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace evening {

namespace {

const std::string kPrefix = "quillet-evening-";

// Scans the temporary folder for names that start with the prefix and are followed by a pid and a
// dot. Each such folder is removed when `kill` with signal 0 fails with ESRCH, which means no
// process has that pid. A folder whose process is alive, or which cannot be signalled for another
// reason such as EPERM, is kept.
void RemoveLeftovers(const fs::path& temp) {
    std::error_code error;
    for (auto it = fs::directory_iterator(temp, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string strName = it->path().filename().string();
        if (strName.rfind(kPrefix, 0) != 0) {
            continue;
        }
        char* pEnd = nullptr;
        // `strtol` stops at the first non-digit, so in "quillet-evening-4321.ab12Cd" it reads 4321
        // and leaves pEnd on the dot.
        const long nPid = std::strtol(strName.c_str() + kPrefix.size(), &pEnd, 10);
        // Skips names with no digits after the prefix (nPid is 0), a non-positive pid, or
        // something other than a dot after the number.
        if (nPid <= 0 || *pEnd != '.') {
            continue;
        }
        if (::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace

CTempFolder::CTempFolder() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) {
        return;
    }
    // Runs before our own folder exists. Our folder carries this live process's pid, so a later
    // start does not remove it while we run.
    RemoveLeftovers(temp);
    std::string strTemplate = (temp / (kPrefix + std::to_string(::getpid()) + ".XXXXXX")).string();
    // `mkdtemp` fills in the XXXXXX in place. If it fails, m_path stays empty, IsMade reports
    // false and the destructor removes nothing.
    if (::mkdtemp(strTemplate.data()) != nullptr) {
        m_path = strTemplate;
    }
}

CTempFolder::~CTempFolder() {
    if (!m_path.empty()) {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
}

}  // namespace evening
