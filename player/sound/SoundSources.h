// The sound source made for each kind of a track's audio.
#pragma once

#include <memory>

#include "player/track/kinds/TrackKinds.h"

namespace tindlib {
class CSoundFile;
}

// A new, unopened source for that kind of audio.
std::unique_ptr<tindlib::CSoundFile> MakeSoundFile(EAudioSource source);
