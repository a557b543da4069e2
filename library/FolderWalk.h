// Walking a folder tree for the scan: each folder's file names handed over at once,
// link loops, unreadable folders and names that are not UTF-8 skipped with a reason.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace library {

// Called once per folder with its path, a descriptor of it (valid during the call) and the
// names of its regular files (through links too) in byte order; false stops the walk.
using FolderVisitor = std::function<bool(const std::string& strFolder, int nDirFd,
                                         const std::vector<std::string>& files)>;
// A path that was skipped and why.
using SkipReporter = std::function<void(const std::string& strPath, const std::string& strWhy)>;

// Walks the tree under strRoot depth first, subfolders in byte order. Folders reached again through
// links, and deeper than kMaxDepth, are skipped. Not thread-safe; one walk per object.
class CFolderWalk {
public:
    CFolderWalk(FolderVisitor visitor, SkipReporter skip)
        : m_visitor(std::move(visitor)), m_skip(std::move(skip)) {}
    // False when the visitor stopped it.
    bool Walk(const std::string& strRoot);

    static constexpr int kMaxDepth = 64;

private:
    bool WalkFolder(int nDirFd, const std::string& strPath, int nDepth);

    FolderVisitor m_visitor;
    SkipReporter m_skip;
    std::set<std::pair<uint64_t, uint64_t>> m_visited;  // device, inode of folders seen
};

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& text);
// The text with every byte outside printable ASCII written as \xNN, for messages.
std::string Printable(const std::string& text);

}  // namespace library
