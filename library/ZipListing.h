// What a zip holds, read from its central directory alone: nothing is unpacked.
#pragma once

#include <optional>
#include <string>

namespace library {

struct ZipListing {
    bool bTrack = false;
    std::optional<size_t> nAudioKind;  // index into kAudioKinds of the chosen audio
    std::string strProblem;            // why it is not a track, in words
};

// Reads the central directory and picks the track and audio as the player would. The zip
// is named relative to an open folder, which spares the path's lookups.
ZipListing ListZipTrack(int nDirFd, const std::string& strName);

}  // namespace library
