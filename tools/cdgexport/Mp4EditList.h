// Records an audio encoder's priming in a finished MP4 file's edit list.
#pragma once

#include <cstdint>
#include <string>

namespace cdgexport {

// The MP4 muxer writes one edit per track that presents the track's media from its
// start. An AAC track begins with the encoder's priming, which a player skips only when
// the edit says so: this sets the sound track's edit to start nPrimingFrames into its
// media and to last nSourceFrames (both at nSampleRate), and the track's and movie's
// durations to match. The file is changed in place (the export's temporary file). False
// with a message when the file is not laid out as the muxer writes it.
bool RecordAudioPriming(const std::string& strPath, int64_t nPrimingFrames, int64_t nSourceFrames,
                        int nSampleRate, std::string& error);

}  // namespace cdgexport
