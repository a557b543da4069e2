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

// Reads the central directory and picks the track and audio as the player would.
ZipListing ListZipTrack(const std::string& strPath);

}  // namespace library
