// How long a track lasts, told from its files alone (nothing decoded): the graphics run at
// a fixed 96 bytes 75 times a second, so the .cdg's size is its length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// Bytes of .cdg per second: 75 sectors of 96 subcode bytes.
inline constexpr int64_t kCdgBytesPerSecond = 96 * 75;
// A raw image's sector: 2352 bytes of audio and 96 of subcode, 75 a second.
inline constexpr int64_t kRawBytesPerSecond = (2352 + 96) * 75;

// The length in milliseconds of a .cdg of nBytes.
inline int64_t CdgLengthMs(int64_t nBytes) {
    return nBytes * 1000 / kCdgBytesPerSecond;
}

// The length in milliseconds of the track file at strPath (.cdg, .bin, or a .zip holding
// a .cdg), or nullopt when it cannot be told (unreadable, another kind).
std::optional<int64_t> TrackLengthMs(const std::string& strPath);

}  // namespace host
