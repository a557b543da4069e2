// CPartFile: a tool's output written under a temporary name beside its target and renamed
// over the target only once it is whole, so the target is always either the old file or
// the complete new one, whatever stops the writer.
#pragma once

#include <string>

namespace output {

// The part is ".<target name>.<pid>-XXXXXX.part" in the target's folder (one file system,
// so the rename is atomic). The pid tells a later run whether its writer is still alive;
// the first Create in a folder sweeps it of parts whose writer is gone (killed by SIGKILL,
// a power cut). The output keeps the permissions of the file it replaces.
// While a part exists, SIGINT, SIGTERM and SIGHUP remove it (see PartSignals.h).
// One thread uses an object at a time.
class CPartFile {
public:
    CPartFile() = default;
    ~CPartFile();  // removes the part unless it was committed
    CPartFile(const CPartFile&) = delete;
    CPartFile& operator=(const CPartFile&) = delete;

    // Makes the empty part. False with the reason.
    bool Create(const std::string& target, std::string& error);
    // Where the writer writes; empty before Create and after Commit.
    const std::string& GetPath() const { return m_path; }
    // Flushes the part to the disk, renames it over the target and flushes the folder. On
    // failure the part is removed, the target is left as it was, and error says why.
    bool Commit(std::string& error);
    // Removes the part now.
    void Discard();

private:
    std::string m_target;
    std::string m_path;
    int m_nSlot = -1;  // its place among the parts the signal handler removes
};

// The pid a part's file name carries, or -1 when the name is not a part's.
long OwnerOfPart(const std::string& name);
// Removes the parts in folder whose writer is gone; the parts of live processes stay.
// Returns how many went.
int RemoveLeftoverParts(const std::string& folder);
// Both names lead to one existing file (through links, "..", another spelling).
bool IsSameFile(const std::string& a, const std::string& b);
// The reason of the last failed call in errno, in words.
std::string ErrnoText();

}  // namespace output
