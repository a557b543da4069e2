// Texts of the archive problems.
#include "player/track/ArchiveProblemText.h"

#include "player/archive/ZipTrackUnpacker.h"

namespace {

// Sizes in whole MiB, rounded up, so a claim just over the limit never reads as equal.
std::string Megabytes(uint64_t nBytes) {
    // With a 1 MiB limit, a claim of 1048577 bytes gives (1048577 + 1048575) / 1048576 = 2. It
    // therefore reads 2 MB against a 1 MB limit.
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    return std::to_string((nBytes + kMiB - 1) / kMiB);
}

std::string Quoted(const std::string& strText) {
    return "\u201c" + strText + "\u201d";
}

}  // namespace

std::string DescribeArchiveProblem(const ArchiveProblem& problem) {
    const std::string& strEntry = problem.strEntry;
    const std::string& strReason = problem.strReason;
    // None, or any value outside the enumeration, falls through to the empty string at the end.
    switch (problem.kind) {
        case EArchiveProblem::None:
            break;
        case EArchiveProblem::CannotRead:
            return "the archive cannot be read: " + strReason;
        case EArchiveProblem::NotAZip:
            return "not a zip archive";
        case EArchiveProblem::Damaged:
            // Without an entry name, the damage is reported for the archive as a whole.
            return strEntry.empty() ? "the archive is damaged or cut short: " + strReason
                                    : "the archive is damaged or cut short at " + Quoted(strEntry) +
                                          ": " + strReason;
        case EArchiveProblem::TooManyEntries:
            // nValue is the entry count found, and nLimit is the largest count that is still
            // opened.
            return "the archive holds " + std::to_string(problem.nValue) +
                   " files; a karaoke track archive holds a few, and archives of more than " +
                   std::to_string(problem.nLimit) + " are not opened";
        case EArchiveProblem::UnsafeName:
            return "the archive holds a file whose name leads out of its folder: " +
                   Quoted(strEntry);
        case EArchiveProblem::NoTrack:
            return "the archive holds no CD+G track (.cdg file)";
        case EArchiveProblem::Encrypted:
            return Quoted(strEntry) +
                   " in the archive is encrypted; password-protected archives cannot be played";
        case EArchiveProblem::TooLarge:
            // strReason selects the text. "claimed" means the declared size exceeds nLimit, shown
            // in rounded-up MB. Any other reason means unpacking overran the claim, and nValue is
            // printed in bytes.
            if (strReason == "claimed") {
                return Quoted(strEntry) + " in the archive claims " + Megabytes(problem.nValue) +
                       " MB, more than the " + Megabytes(problem.nLimit) +
                       " MB a track file may have";
            }
            return Quoted(strEntry) + " in the archive unpacks to more than the " +
                   std::to_string(problem.nValue) +
                   " bytes it claims; the archive is not safe to open";
        case EArchiveProblem::Unsupported:
            // As with Damaged, an empty entry blames the archive's own storage rather than one
            // file's.
            return strEntry.empty()
                       ? "the archive is stored in a way this player cannot read (" + strReason +
                             ")"
                       : Quoted(strEntry) +
                             " in the archive is stored in a way this player cannot unpack (" +
                             strReason + ")";
        case EArchiveProblem::CannotWrite:
            return "the track cannot be unpacked into a temporary folder: " + strReason;
    }
    return {};
}
