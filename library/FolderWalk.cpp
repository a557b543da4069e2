// The walk reads each folder through a descriptor relative to its parent, so renames
// above it during the scan change nothing, and stats only what the listing leaves unclear.
#include "library/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

namespace {

// Owns a DIR* from fdopendir and closes it on scope exit; closedir also closes the descriptor the
// stream wraps, so once this holds a stream that descriptor must not be closed separately.
class CDir {
public:
    explicit CDir(DIR* pDir) : m_pDir(pDir) {}
    ~CDir() {
        if (m_pDir != nullptr) {
            closedir(m_pDir);
        }
    }
    CDir(const CDir&) = delete;
    CDir& operator=(const CDir&) = delete;
    DIR* Get() const { return m_pDir; }

private:
    DIR* m_pDir;
};

}  // namespace

// Each multi-byte sequence is decoded: the lead byte gives the number of continuation bytes and
// its payload bits, and each continuation byte must be 10xxxxxx and adds six bits. For example, E2
// 82 AC has lead E2, so two more follow, giving 0x20AC, which is accepted.
bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* pEnd = p + text.size();
    while (p < pEnd) {
        const unsigned char c = *p;
        int nMore = 0;
        uint32_t nCode = 0;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // C0 and C1 are left out here because every two-byte form they start is overlong; 80 to BF
        // as a lead byte, and F5 and above, fall to the else and fail.
        if (c >= 0xC2 && c <= 0xDF) {
            nMore = 1;
            nCode = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nMore = 2;
            nCode = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nMore = 3;
            nCode = c & 0x07;
        } else {
            return false;
        }
        // With p at the lead byte, at least nMore + 1 bytes must remain, or the sequence is cut
        // off by the end of the text.
        if (pEnd - p <= nMore) {
            return false;
        }
        for (int i = 1; i <= nMore; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            nCode = (nCode << 6) | (p[i] & 0x3F);
        }
        // Three-byte forms below 0x800 and four-byte forms below 0x10000 are overlong; surrogate
        // halves and values above 0x10FFFF are not characters.
        const bool bOverlong = (nMore == 2 && nCode < 0x800) || (nMore == 3 && nCode < 0x10000);
        if (bOverlong || (nCode >= 0xD800 && nCode <= 0xDFFF) || nCode > 0x10FFFF) {
            return false;
        }
        p += nMore + 1;
    }
    return true;
}

// A name that failed IsValidUtf8 may not display, so its bytes are shown as hex; for example, byte
// 0xE9 becomes \xe9, while printable ASCII, the backslash included, passes as it is.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

// Clearing the visited set means folders seen in an earlier walk do not count as loops. A root
// that cannot be opened is reported and returns true, since only the visitor can stop a walk.
bool CFolderWalk::Walk(const std::string& strRoot) {
    m_visited.clear();
    const int nFd = ::open(strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        m_skip(strRoot, std::string("the folder cannot be read: ") + std::strerror(errno));
        return true;
    }
    return WalkFolder(nFd, strRoot, 0);
}

// Takes nDirFd over.
bool CFolderWalk::WalkFolder(int nDirFd, const std::string& strPath, int nDepth) {
    // Every early return before dir holds the descriptor closes it by hand, because this method
    // took ownership of it.
    struct stat info {};
    if (::fstat(nDirFd, &info) != 0) {
        ::close(nDirFd);
        m_skip(strPath, std::string("the folder cannot be read: ") + std::strerror(errno));
        return true;
    }
    // Device and inode identify the folder itself whatever path reached it, so a link back to an
    // ancestor or to a folder already walked is caught before its listing is read.
    const std::pair<uint64_t, uint64_t> key{info.st_dev, info.st_ino};
    if (!m_visited.insert(key).second) {
        ::close(nDirFd);
        m_skip(strPath, "a link leads back to a folder already scanned");
        return true;
    }
    CDir dir(::fdopendir(nDirFd));
    if (dir.Get() == nullptr) {
        ::close(nDirFd);
        m_skip(strPath, std::string("the folder cannot be read: ") + std::strerror(errno));
        return true;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (;;) {
        // Only readdir's own failure may be left in errno when it gives no entry.
        errno = 0;
        const dirent* pEntry = ::readdir(dir.Get());
        if (pEntry == nullptr) {
            break;
        }
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..") {
            continue;
        }
        // d_type spares a stat per entry; only links and entries whose type the filesystem does
        // not report are stat'ed, following links, relative to this folder's descriptor.
        unsigned char nType = pEntry->d_type;
        if (nType == DT_LNK || nType == DT_UNKNOWN) {
            struct stat target {};
            if (::fstatat(::dirfd(dir.Get()), pEntry->d_name, &target, 0) != 0) {
                // A link whose stat fails points to nothing and is reported; an untyped entry
                // whose stat fails is dropped silently.
                if (nType == DT_LNK) {
                    m_skip(strPath + "/" + strName, "a link to nothing");
                }
                continue;
            }
            // Anything but a folder or regular file maps to 0 and is dropped by the next check.
            nType = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : 0;
        }
        if (nType != DT_DIR && nType != DT_REG) {
            continue;
        }
        if (!IsValidUtf8(strName)) {
            m_skip(strPath + "/" + Printable(strName), "the name is not valid UTF-8");
            continue;
        }
        if (nType == DT_DIR) {
            folders.push_back(strName);
        } else {
            files.push_back(strName);
        }
    }
    // errno was reset before each readdir, so a nonzero value here comes from the call that ended
    // the listing; the entries read until then are still used.
    if (errno != 0) {
        m_skip(strPath,
               std::string("the folder could not be read to its end: ") + std::strerror(errno));
    }
    // In name order, as the folders are walked: the paths then reach the library in the
    // order of its index, which is much quicker to add to than at random places.
    std::sort(files.begin(), files.end());
    // The descriptor is lent to the visitor for this call only; the stream still owns it.
    if (!m_visitor(strPath, ::dirfd(dir.Get()), files)) {
        return false;
    }
    // The file list is released before recursing, so each open level holds only its folder names.
    files = {};
    std::sort(folders.begin(), folders.end());
    for (const std::string& strName : folders) {
        const std::string strChild = strPath + "/" + strName;
        // The root has depth 0, so a folder 65 levels down is reported and never opened.
        if (nDepth + 1 > kMaxDepth) {
            m_skip(strChild, "folders nested more than " + std::to_string(kMaxDepth) +
                                 " deep are not scanned");
            continue;
        }
        // Opening by name relative to this folder's descriptor ties the child to the folder
        // actually listed, whatever happens to the paths above it.
        const int nChild =
            ::openat(::dirfd(dir.Get()), strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (nChild < 0) {
            m_skip(strChild, std::string("the folder cannot be read: ") + std::strerror(errno));
            continue;
        }
        // A stop from the visitor anywhere below returns false through every level and ends the
        // walk.
        if (!WalkFolder(nChild, strChild, nDepth + 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace library
