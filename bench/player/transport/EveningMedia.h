// The evening's tracks: CD+G tracks whose picture changes at known packets, each with a tone
// burst in its audio at every change, in the kinds of audio files a collection holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace evening {

struct Track {
    std::string strKind;  // a kind of testmedia::AudioKinds()
    std::filesystem::path cdg;
    std::filesystem::path audio;
    std::vector<int64_t> changePackets;  // ascending
};

// The kinds played in turn.
const std::vector<std::string>& TrackKinds();

// Makes one track per kind in folder, each dSeconds long; empty and the reason in
// *pstrError when a file cannot be made.
std::vector<Track> MakeTracks(const std::filesystem::path& folder, double dSeconds,
                              std::string* pstrError);

}  // namespace evening
