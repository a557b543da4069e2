// The one call that turns a path into a track: the file its packets are read from, its
// audio, and for a zip the unpacked copy they live in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "player/archive/UnpackedZipTrack.h"
#include "player/track/AudioLookup.h"
#include "player/track/kinds/TrackKinds.h"

struct Track {
    std::string strPath;     // as given: the zip's path for a zip
    std::string strPackets;  // the file the packets are read from
    AudioChoice audio;
    // The unpacked copy a zip's files live in, removed when the track goes; null otherwise.
    std::unique_ptr<CUnpackedZipTrack> pUnpacked;
};

struct TrackOrProblem {
    std::optional<Track> track;
    std::string strProblem;  // in words, when there is no track
};

// Any path that is not a zip is taken as a packet file (a .bin one as a raw image), as the
// user may choose any file; reading it may still fail. A zip is unpacked into a private
// folder first. Any thread; no state is shared between calls.
TrackOrProblem OpenTrackFile(const std::string& strPath);
