// CPartFile: the part's name, its creation, the flush and rename, and the sweep of parts
// whose writer is gone.
#include "tools/output/PartFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/output/PartSignals.h"

namespace fs = std::filesystem;

namespace output {

namespace {

constexpr char kSuffix[] = ".part";
constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
constexpr size_t kRandomLength = 6;  // mkstemp's XXXXXX
// Room for the dots, the pid, the random part and the suffix within a file name's 255 bytes.
constexpr size_t kMaxNameInPart = 200;
constexpr mode_t kNewFileMode = 0666;  // before the umask, as any new file

// Each folder is swept once per run: what a killed run left is there from the start, and a
// tool writing thousands of files into one folder would otherwise read it thousands of times.
bool FirstPartIn(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    std::lock_guard lock(mutex);
    return swept.insert(ec ? folder : canonical.string()).second;
}

std::string FolderOf(const std::string& target) {
    const fs::path path(target);
    return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

bool IsProcessGone(long nPid) {
    // EPERM means it exists but belongs to someone else: alive.
    return ::kill(static_cast<pid_t>(nPid), 0) == -1 && errno == ESRCH;
}

bool SyncPath(const std::string& path, int nFlags) {
    const int fd = ::open(path.c_str(), nFlags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool bOk = ::fsync(fd) == 0;
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return bOk;
}

}  // namespace

std::string ErrnoText() {
    return std::strerror(errno);
}

CPartFile::~CPartFile() {
    Discard();
}

bool CPartFile::Create(const std::string& target, std::string& error) {
    Discard();
    const std::string folder = FolderOf(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot write " + target + ": the folder " + folder + " does not exist";
        return false;
    }
    if (FirstPartIn(folder)) {
        RemoveLeftoverParts(folder);
    }
    const std::string name = fs::path(target).filename().string().substr(0, kMaxNameInPart);
    std::string path = (fs::path(folder) / ("." + name + "." + std::to_string(::getpid()) + "-" +
                                            std::string(kRandomLength, 'X') + kSuffix))
                           .string();
    const int fd = ::mkostemps(path.data(), static_cast<int>(kSuffixLength), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + target + ": " + ErrnoText();
        return false;
    }
    m_nSlot = RegisterPart(path.c_str());
    m_path = path;
    m_target = target;
    // mkstemp makes the file private: the output keeps the permissions of the file it
    // replaces, or gets a new file's usual ones.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, kNewFileMode & ~mask);
    }
    ::close(fd);
    return true;
}

bool CPartFile::Commit(std::string& error) {
    if (m_path.empty()) {
        error = "cannot write " + m_target + ": nothing was written";
        return false;
    }
    // A full disk may only show when the data reaches it: fsync reports that.
    if (!SyncPath(m_path, O_RDONLY) || ::rename(m_path.c_str(), m_target.c_str()) != 0) {
        error = "cannot write " + m_target + ": " + ErrnoText();
        Discard();
        return false;
    }
    UnregisterPart(m_nSlot);
    m_nSlot = -1;
    m_path.clear();
    // The rename itself is on the disk once the folder is.
    SyncPath(FolderOf(m_target), O_RDONLY | O_DIRECTORY);
    return true;
}

void CPartFile::Discard() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
    UnregisterPart(m_nSlot);
    m_nSlot = -1;
}

long OwnerOfPart(const std::string& name) {
    // ".<name>.<pid>-XXXXXX.part"
    const size_t nTail = 1 + kRandomLength + kSuffixLength;
    if (name.size() < 1 + 1 + 1 + 1 + nTail || name[0] != '.' ||
        name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0 ||
        name[name.size() - nTail] != '-') {
        return -1;
    }
    const size_t nPidEnd = name.size() - nTail;
    size_t nPidStart = nPidEnd;
    while (nPidStart > 0 && name[nPidStart - 1] >= '0' && name[nPidStart - 1] <= '9') {
        --nPidStart;
    }
    // At least one character of the name before the dot ahead of the pid.
    if (nPidStart == nPidEnd || nPidEnd - nPidStart > 10 || nPidStart < 3 ||
        name[nPidStart - 1] != '.') {
        return -1;
    }
    const long nPid = std::stol(name.substr(nPidStart, nPidEnd - nPidStart));
    return nPid > 0 ? nPid : -1;
}

int RemoveLeftoverParts(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    int nRemoved = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const long nPid = OwnerOfPart(it->path().filename().string());
        if (nPid < 0 || nPid == static_cast<long>(::getpid()) || !IsProcessGone(nPid)) {
            continue;
        }
        // Only plain files of this user: never through a link, never someone else's.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlink(it->path().c_str()) == 0) {
            ++nRemoved;
        }
    }
    return nRemoved;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

}  // namespace output
