// Tone bursts at known moments, encoded the ways audio files come, and finding them again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testmedia {

// Stereo 16-bit silence with a 1 kHz sine burst starting at each of the given seconds.
struct BurstTrack {
    int nRate = 44100;
    double dSeconds = 4.0;
    std::vector<double> onsets;
    double dBurstSeconds = 0.08;
};

std::vector<int16_t> BurstFrames(const BurstTrack& track);
bool WriteBurstWav(const std::filesystem::path& path, const BurstTrack& track);
// Interleaved stereo 16-bit frames as a WAV file.
bool WriteStereoWav(const std::filesystem::path& path, const std::vector<int16_t>& pcm, int nRate);

// The ways an audio file beside a track is made, each with what it holds at its start.
struct AudioKind {
    const char* szName;  // for test names: letters, digits and underscores
    const char* szExtension;
};
// wav; flac; ogg (Vorbis); mp3 by the lame program with its gapless (LAME) header and
// without (-t); mp3 by GStreamer's LAME encoder bare and with a Xing header; m4a by ffmpeg
// (edit list over the priming) and by GStreamer's mp4mux (none); raw AAC in ADTS.
const std::vector<AudioKind>& AudioKinds();
// Encodes the WAV at wav into out as kind; an empty string, else what went wrong.
std::string EncodeAs(const std::string& kind, const std::filesystem::path& wav,
                     const std::filesystem::path& out);

// The seconds at which a burst starts in interleaved stereo frames: the first sample
// above a quarter of full burst level after at least 0.1 s below it, per channel 0.
std::vector<double> FindOnsets(const std::vector<int16_t>& stereo, int nRate);

}  // namespace testmedia
