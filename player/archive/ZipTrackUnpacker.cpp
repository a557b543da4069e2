// Unpacking a track from a zip with libzip: checks first, then counted extraction.
#include "player/archive/ZipTrackUnpacker.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "player/archive/TrackEntries.h"
#include "player/archive/TrackFolder.h"

namespace {

// Each zip_fread and write moves at most 64 KiB.
constexpr size_t kChunk = 64 * 1024;

// zip_discard closes the archive without writing anything back.
struct ZipDiscard {
    void operator()(zip_t* pZip) const { zip_discard(pZip); }
};
struct ZipFileClose {
    void operator()(zip_file_t* pFile) const { zip_fclose(pFile); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// CDescriptor owns one file descriptor, with -1 meaning none. Its destructor ignores close errors,
// so callers that need the result call Close themselves.
class CDescriptor {
public:
    explicit CDescriptor(int nFd) : m_nFd(nFd) {}
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_nFd; }
    // The descriptor is set to -1 before closing, so a later Close or the destructor does not
    // close it again. An already closed descriptor reports success.
    bool Close() {
        const int nFd = m_nFd;
        m_nFd = -1;
        return nFd < 0 || ::close(nFd) == 0;
    }

private:
    int m_nFd;
};

// Fail always returns false, so callers can write "return Fail(...)". It leaves nValue and nLimit
// as they were, so sizes set earlier stay with the problem.
bool Fail(ArchiveProblem& problem, EArchiveProblem kind, std::string strEntry = {},
          std::string strReason = {}) {
    problem.kind = kind;
    problem.strEntry = std::move(strEntry);
    problem.strReason = std::move(strReason);
    return false;
}

// zip_error_t turns a bare libzip error code into its text.
std::string ZipErrorText(int nZipError) {
    zip_error_t error;
    zip_error_init_with_code(&error, nZipError);
    std::string strText = zip_error_strerror(&error);
    zip_error_fini(&error);
    return strText;
}

// A file that starts with a local entry header is a zip whose end is missing or broken.
bool StartsLikeZip(const std::string& strPath) {
    // A file shorter than four bytes fails the read and counts as not a zip.
    std::array<char, 4> head{};
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr) {
        return false;
    }
    const bool bRead = std::fread(head.data(), 1, head.size(), pFile) == head.size();
    std::fclose(pFile);
    return bRead && std::memcmp(head.data(), "PK\x03\x04", head.size()) == 0;
}

// zip_open error codes are mapped to problem kinds. ZIP_ER_NOZIP is split by the local header
// signature into Damaged or NotAZip, and unlisted codes count as Damaged.
bool OpenProblem(const std::string& strZip, int nZipError, ArchiveProblem& problem) {
    const std::string strReason = ZipErrorText(nZipError);
    switch (nZipError) {
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL:
            return Fail(problem, EArchiveProblem::CannotRead, {}, strReason);
        case ZIP_ER_NOZIP:
            return StartsLikeZip(strZip)
                       ? Fail(problem, EArchiveProblem::Damaged, {}, "its directory is missing")
                       : Fail(problem, EArchiveProblem::NotAZip, {}, strReason);
        case ZIP_ER_MULTIDISK:
            return Fail(problem, EArchiveProblem::Unsupported, {}, strReason);
        default:
            return Fail(problem, EArchiveProblem::Damaged, {}, strReason);
    }
}

// Partial writes are continued and EINTR is retried. On other errors errno is left for the
// caller's strerror.
bool WriteAll(int nFd, const char* pData, size_t nSize) {
    while (nSize > 0) {
        const ssize_t nWritten = ::write(nFd, pData, nSize);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        pData += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}

// Copies one entry into a new file of the folder, counting what it unpacks to.
bool Extract(zip_t* pZip, zip_uint64_t nIndex, const std::string& strEntry,
             const CTrackFolder& folder, const std::string& strFile, uint64_t nLimit,
             ArchiveProblem& problem) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(pZip, nIndex, 0, &st) != 0) {
        return Fail(problem, EArchiveProblem::Damaged, strEntry, zip_strerror(pZip));
    }
    // The encryption and method checks run only when libzip marks the field valid. An unknown
    // method falls through to zip_fopen_index, whose error codes are sorted below.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        return Fail(problem, EArchiveProblem::Encrypted, strEntry);
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
        zip_compression_method_supported(st.comp_method, 0) == 0) {
        return Fail(problem, EArchiveProblem::Unsupported, strEntry,
                    "compression method " + std::to_string(st.comp_method));
    }
    // What the entry claims is checked before anything is unpacked, and then held to.
    const bool bClaimed = (st.valid & ZIP_STAT_SIZE) != 0;
    problem.nLimit = nLimit;
    // nValue is set before the check, so a TooLarge problem carries the claim, or the limit when
    // there is none.
    problem.nValue = bClaimed ? st.size : nLimit;
    if (bClaimed && st.size > nLimit) {
        return Fail(problem, EArchiveProblem::TooLarge, strEntry, "claimed");
    }
    // A known claim is at most the limit here, so it is the tighter bound. An entry claiming 1000
    // bytes that yields 1001 fails as "unpacked".
    const uint64_t nAllowed = bClaimed ? st.size : nLimit;

    ZipFilePtr pFile(zip_fopen_index(pZip, nIndex, 0));
    if (!pFile) {
        const int nError = zip_error_code_zip(zip_get_error(pZip));
        const std::string strReason = zip_strerror(pZip);
        switch (nError) {
            case ZIP_ER_NOPASSWD:
            case ZIP_ER_WRONGPASSWD:
            case ZIP_ER_ENCRNOTSUPP:
                return Fail(problem, EArchiveProblem::Encrypted, strEntry, strReason);
            case ZIP_ER_COMPNOTSUPP:
                return Fail(problem, EArchiveProblem::Unsupported, strEntry, strReason);
            default:
                return Fail(problem, EArchiveProblem::Damaged, strEntry, strReason);
        }
    }
    // CreateFile yields a descriptor, negative on failure with errno set.
    CDescriptor out(folder.CreateFile(strFile));
    if (out.Get() < 0) {
        return Fail(problem, EArchiveProblem::CannotWrite, strEntry, std::strerror(errno));
    }
    std::vector<char> buffer(kChunk);
    uint64_t nTotal = 0;
    for (;;) {
        const zip_int64_t nRead = zip_fread(pFile.get(), buffer.data(), buffer.size());
        if (nRead < 0) {
            return Fail(problem, EArchiveProblem::Damaged, strEntry,
                        zip_file_strerror(pFile.get()));
        }
        if (nRead == 0) {
            break;
        }
        nTotal += static_cast<uint64_t>(nRead);
        // The total is checked before writing, so no more than nAllowed bytes reach the file.
        if (nTotal > nAllowed) {
            return Fail(problem, EArchiveProblem::TooLarge, strEntry, "unpacked");
        }
        if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(nRead))) {
            return Fail(problem, EArchiveProblem::CannotWrite, strEntry, std::strerror(errno));
        }
    }
    // Data that ends short of the claim means the entry is cut off.
    if (bClaimed && nTotal != st.size) {
        return Fail(problem, EArchiveProblem::Damaged, strEntry,
                    "it holds " + std::to_string(nTotal) + " of the " + std::to_string(st.size) +
                        " bytes it claims");
    }
    // The close result is checked because write errors can be reported only on close.
    if (!out.Close()) {
        return Fail(problem, EArchiveProblem::CannotWrite, strEntry, std::strerror(errno));
    }
    return true;
}

}  // namespace

// Opening, counting and checking every name come first, then choosing, then extraction of the
// track and then its audio.
bool CZipTrackUnpacker::Unpack(const std::string& strZip, const CTrackFolder& folder,
                               UnpackedTrack& track, ArchiveProblem& problem) const {
    // Both outputs are reset, so nothing from an earlier call survives a failure.
    problem = ArchiveProblem{};
    track = UnpackedTrack{};
    int nError = ZIP_ER_OK;
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening it.
    ZipPtr pZip(zip_open(strZip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &nError));
    if (!pZip) {
        return OpenProblem(strZip, nError, problem);
    }
    const zip_int64_t nEntries = zip_get_num_entries(pZip.get(), 0);
    if (nEntries < 0) {
        return Fail(problem, EArchiveProblem::Damaged, {}, zip_strerror(pZip.get()));
    }
    // The count is checked before any names are read or space reserved for them.
    if (static_cast<uint64_t>(nEntries) > kMaxEntries) {
        problem.nValue = static_cast<uint64_t>(nEntries);
        problem.nLimit = kMaxEntries;
        return Fail(problem, EArchiveProblem::TooManyEntries);
    }

    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(nEntries));
    for (zip_int64_t i = 0; i < nEntries; ++i) {
        const char* pszName = zip_get_name(pZip.get(), static_cast<zip_uint64_t>(i), 0);
        if (pszName == nullptr) {
            return Fail(problem, EArchiveProblem::Damaged, {}, zip_strerror(pZip.get()));
        }
        names.emplace_back(pszName);
        // One such name is enough to distrust the whole archive.
        if (IsUnsafeEntryName(names.back())) {
            return Fail(problem, EArchiveProblem::UnsafeName, names.back());
        }
    }

    const std::optional<TrackEntryChoice> choice = ChooseTrackEntries(names);
    if (!choice) {
        return Fail(problem, EArchiveProblem::NoTrack);
    }
    // Fixed file names are used, never entry names.
    const std::string strTrackFile = std::string(kTrackTitle) + ".cdg";
    if (!Extract(pZip.get(), choice->nTrack, names[choice->nTrack], folder, strTrackFile,
                 m_nMaxEntrySize, problem)) {
        return false;
    }
    track.strTrack = folder.FilePath(strTrackFile);
    track.strTrackEntry = names[choice->nTrack];
    if (choice->nAudio) {
        const std::string strAudioFile =
            std::string(kTrackTitle) + "." + kAudioKinds[choice->nAudioKind].pszExtension;
        if (!Extract(pZip.get(), *choice->nAudio, names[*choice->nAudio], folder, strAudioFile,
                     m_nMaxEntrySize, problem)) {
            // The track is cleared so the caller never gets a track without its chosen audio. The
            // files already written stay in the folder.
            track = UnpackedTrack{};
            return false;
        }
        track.strAudio = folder.FilePath(strAudioFile);
        track.strAudioEntry = names[*choice->nAudio];
    }
    // Extract sets nValue and nLimit even on success, so the problem is cleared again.
    problem = ArchiveProblem{};
    return true;
}
