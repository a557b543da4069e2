// Zip listing through libzip without consistency checks, which would read every local
// header: the central directory is all the scan needs, the player checks the rest.
#include "library/ZipListing.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "player/archive/TrackEntries.h"
#include "player/archive/ZipTrackUnpacker.h"

namespace library {

namespace {

struct ZipDiscard {
    // zip_discard closes the archive without writing anything back, and with it the descriptor
    // that libzip took over.
    void operator()(zip_t* pZip) const { zip_discard(pZip); }
};

// Turns a libzip error code from zip_fdopen into libzip's own text.
std::string OpenError(int nCode) {
    zip_error_t error;
    zip_error_init_with_code(&error, nCode);
    std::string strText = zip_error_strerror(&error);
    zip_error_fini(&error);
    return strText;
}

}  // namespace

ZipListing ListZipTrack(int nDirFd, const std::string& strName) {
    ZipListing listing;
    // Opened relative to the folder's descriptor, with close-on-exec so no child process inherits
    // it.
    const int nFd = ::openat(nDirFd, strName.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        listing.strProblem = std::string("the archive cannot be read: ") + std::strerror(errno);
        return listing;
    }
    int nError = ZIP_ER_OK;
    // libzip takes the descriptor over when it opens the archive, not when it fails.
    std::unique_ptr<zip_t, ZipDiscard> pZip(zip_fdopen(nFd, 0, &nError));
    if (!pZip) {
        ::close(nFd);
        // ZIP_ER_NOZIP gets its own words; every other code uses libzip's text.
        listing.strProblem = nError == ZIP_ER_NOZIP
                                 ? "not a zip archive, or its directory is "
                                   "damaged"
                                 : "the archive cannot be read: " + OpenError(nError);
        return listing;
    }
    const zip_int64_t nEntries = zip_get_num_entries(pZip.get(), 0);
    if (nEntries < 0) {
        listing.strProblem = "the archive's directory cannot be read";
        return listing;
    }
    // Checked against the player unpacker's kMaxEntries before any name is read or stored.
    if (static_cast<uint64_t>(nEntries) > CZipTrackUnpacker::kMaxEntries) {
        listing.strProblem = "the archive holds " + std::to_string(nEntries) +
                             " files; a karaoke track archive holds a few";
        return listing;
    }
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(nEntries));
    // Every name is read. The first one that is missing or unsafe rejects the whole archive,
    // leaving bTrack false and the reason in strProblem.
    for (zip_int64_t i = 0; i < nEntries; ++i) {
        const char* pszName = zip_get_name(pZip.get(), static_cast<zip_uint64_t>(i), 0);
        if (pszName == nullptr) {
            listing.strProblem = "the archive's directory is damaged";
            return listing;
        }
        names.emplace_back(pszName);
        if (IsUnsafeEntryName(names.back())) {
            listing.strProblem = "the archive holds a file whose name leads out of its folder";
            return listing;
        }
    }
    const std::optional<TrackEntryChoice> choice = ChooseTrackEntries(names);
    if (!choice) {
        listing.strProblem = "the archive holds no CD+G track (.cdg file)";
        return listing;
    }
    listing.bTrack = true;
    // nAudioKind stays empty when choice->nAudio is empty; on success strProblem stays empty.
    if (choice->nAudio) {
        listing.nAudioKind = choice->nAudioKind;
    }
    return listing;
}

}  // namespace library
