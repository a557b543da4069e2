// What a track is: the kinds of track file and the kinds of audio beside them, by name.
// Header only, so that the packet reader can tell its layout without linking the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class ETrackKind {
    Packets,   // .cdg: the packets alone; the audio lies beside it
    RawImage,  // .bin: a raw CD image, its own audio
    Zip,       // .zip: an MP3+G archive of a .cdg and its audio
};

// Kinds of audio a track can have, in the order they are looked for.
enum class EAudioSource {
    Bin,      // the raw CD image itself carries the audio
    Wave,     // <title>.wav
    Mp3,      // <title>.mp3, decoded
    Wma,      // <title>.wma, decoded
    Ogg,      // <title>.ogg, decoded
    Flac,     // <title>.flac, decoded
    M4a,      // <title>.m4a, decoded
    Silence,  // nothing found: ten minutes of silence
};

struct TrackKindName {
    const char* pszExtension;  // lower case, without its dot
    ETrackKind kind;
};
inline constexpr TrackKindName kTrackKinds[] = {
    {"cdg", ETrackKind::Packets},
    {"bin", ETrackKind::RawImage},
    {"zip", ETrackKind::Zip},
};

struct AudioKindName {
    const char* pszExtension;  // lower case, without its dot
    EAudioSource source;
};
// Beside a track and inside an archive alike, in the order they are preferred: the three
// first looked for, then the kinds karaoke libraries added later.
inline constexpr AudioKindName kAudioKinds[] = {
    {"wav", EAudioSource::Wave}, {"mp3", EAudioSource::Mp3},   {"wma", EAudioSource::Wma},
    {"ogg", EAudioSource::Ogg},  {"flac", EAudioSource::Flac}, {"m4a", EAudioSource::M4a},
};

namespace trackkinds {

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text ends in the lower-case ASCII suffix, in any case. Bytes of other characters
// never equal ASCII letters, so this is also a comparison of the last characters.
inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (LowerAscii(tail[i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace trackkinds

// The lower-case extension (without its dot) of a path's last name; empty for none. Both
// separators count, as in the names inside archives.
inline std::string FileExtension(std::string_view path) {
    const size_t nName = path.find_last_of("/\\");
    const std::string_view name = nName == std::string_view::npos ? path : path.substr(nName + 1);
    const size_t nDot = name.rfind('.');
    if (nDot == std::string_view::npos) {
        return {};
    }
    std::string extension(name.substr(nDot + 1));
    for (char& c : extension) {
        c = trackkinds::LowerAscii(c);
    }
    return extension;
}

// The kind of track a file name is, by its extension in any case; none for other files.
inline std::optional<ETrackKind> TrackKindOf(std::string_view path) {
    const std::string extension = FileExtension(path);
    for (const TrackKindName& entry : kTrackKinds) {
        if (extension == entry.pszExtension) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

// The index into kAudioKinds of an audio file's name, by its extension in any case.
inline std::optional<size_t> AudioKindOf(std::string_view path) {
    const std::string extension = FileExtension(path);
    for (size_t i = 0; i < std::size(kAudioKinds); ++i) {
        if (extension == kAudioKinds[i].pszExtension) {
            return i;
        }
    }
    return std::nullopt;
}

// True when the path is read as a raw CD image: its last three characters are "bin" in any
// case (a name without the dot as well, as such images were always named).
inline bool IsRawImagePath(std::string_view path) {
    return trackkinds::EndsWithNoCase(path, kTrackKinds[1].pszExtension);
}

// True when the path names a zip ("zip" extension, any case).
inline bool IsZipPath(std::string_view path) {
    return TrackKindOf(path) == ETrackKind::Zip;
}

// "*.cdg *.bin *.zip": the track kinds as a file dialog's patterns.
inline std::string TrackNamePatterns() {
    std::string patterns;
    for (const TrackKindName& entry : kTrackKinds) {
        patterns += (patterns.empty() ? "*." : " *.") + std::string(entry.pszExtension);
    }
    return patterns;
}
