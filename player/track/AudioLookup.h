// The audio that belongs to a track, found beside it by name.
#pragma once

#include <string>

#include "player/track/kinds/TrackKinds.h"

struct AudioChoice {
    EAudioSource source = EAudioSource::Silence;
    std::string strPath;  // the audio file (for silence, the last candidate looked at)
};

// ".bin" tracks (by their last three characters, any case) are their own audio; otherwise
// the first of kAudioKinds that exists beside the track with the same title, its extension
// in lower case; failing that, in any case ("Song.MP3").
AudioChoice FindAudio(const std::string& strTrackPath);
