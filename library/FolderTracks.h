// The tracks among one folder's file names: a .cdg with the audio of its title beside it
// (or alone), a .bin image, a .zip to be looked into.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "player/track/kinds/TrackKinds.h"

namespace library {

struct TrackCandidate {
    std::string strName;  // the track file's name in the folder
    ETrackKind kind = ETrackKind::Packets;
    std::optional<size_t> nAudioKind;  // index into kAudioKinds: the audio beside a .cdg
    std::string strAudioName;          // its name in the folder
};

// The audio of a .cdg is found as the player finds it (FindAudio): the same title, the
// first kind of kAudioKinds in lower case, else in any case. Names in any order.
std::vector<TrackCandidate> FindFolderTracks(const std::vector<std::string>& names);

// "cdg+mp3", "cdg", "bin", "zip", "zip+mp3": how a track is stored, as the library shows it.
std::string KindText(ETrackKind kind, std::optional<size_t> nAudioKind);

}  // namespace library
