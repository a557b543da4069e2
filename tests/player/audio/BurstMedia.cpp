// Burst tracks, their encodings and the onsets found in decoded audio.
#include "tests/player/audio/BurstMedia.h"

#include <cmath>
#include <cstdlib>

#include <sndfile.h>

#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

namespace testmedia {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A burst peaks at 16000 of the 32767 a 16-bit sample holds; FindOnsets treats anything above a
// quarter of it, 4000, as loud.
constexpr double kBurstLevel = 16000;
constexpr double kBurstHz = 1000;

// Runs a program under /usr/bin; empty on success, else its words.
std::string Run(const std::string& program, const std::vector<std::string>& args,
                const fs::path& out) {
    // The program runs in the output's folder; it counts as having worked only if it exits with 0
    // and leaves a non-empty output file, otherwise the message carries the first 500 characters
    // of its error output.
    const ProgramRun run = RunProgram("/usr/bin/" + program, args, out.parent_path());
    if (run.nExit == 0 && fs::exists(out) && fs::file_size(out) > 0) {
        return {};
    }
    return program + " failed (exit " + std::to_string(run.nExit) +
           ", is it installed? scripts/setup.sh installs it): " + run.err.substr(0, 500);
}

// The encoder text is split on spaces into separate arguments: "avenc_aac ! mp4mux" gives
// "avenc_aac", "!", "mp4mux", and the space appended at the end flushes the last word.
std::string GstEncode(const fs::path& wav, const std::string& encoder, const fs::path& out) {
    std::vector<std::string> args = {
        "-q", "filesrc", "location=" + wav.string(), "!", "wavparse", "!", "audioconvert", "!"};
    std::string word;
    for (const char c : encoder + " ") {
        if (c == ' ') {
            if (!word.empty()) {
                args.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    args.insert(args.end(), {"!", "filesink", "location=" + out.string()});
    return Run("gst-launch-1.0", args, out);
}

std::string FfmpegEncode(const fs::path& wav, const std::vector<std::string>& codec,
                         const fs::path& out) {
    // -y lets the output be overwritten, and -nostdin keeps ffmpeg from reading the test's input.
    std::vector<std::string> args = {"-nostdin", "-loglevel", "error", "-y", "-i", wav.string()};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(out.string());
    return Run("ffmpeg", args, out);
}

}  // namespace

// Silent stereo, with a 1 kHz sine written to both channels from each onset's rounded frame,
// clipped at the track's end; the sine starts at phase 0, so at 44.1 kHz FindOnsets first sees a
// loud sample about 2 frames, 0.05 ms, after the onset.
std::vector<int16_t> BurstFrames(const BurstTrack& track) {
    const auto nFrames = static_cast<size_t>(std::lround(track.dSeconds * track.nRate));
    std::vector<int16_t> pcm(nFrames * 2, 0);
    for (const double dOnset : track.onsets) {
        const auto nFirst = static_cast<size_t>(std::lround(dOnset * track.nRate));
        const auto nCount = static_cast<size_t>(std::lround(track.dBurstSeconds * track.nRate));
        for (size_t i = 0; i < nCount && nFirst + i < nFrames; ++i) {
            const double dPhase = 2 * kPi * kBurstHz * static_cast<double>(i) / track.nRate;
            const auto v = static_cast<int16_t>(std::lround(kBurstLevel * std::sin(dPhase)));
            pcm[2 * (nFirst + i)] = v;
            pcm[2 * (nFirst + i) + 1] = v;
        }
    }
    return pcm;
}

// Written through libsndfile as 16-bit PCM; the frame count is half the sample count, and the file
// is closed even after a short write.
bool WriteStereoWav(const fs::path& path, const std::vector<int16_t>& pcm, int nRate) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = nRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* pFile = sf_open(path.c_str(), SFM_WRITE, &info);
    if (pFile == nullptr) {
        return false;
    }
    const auto nFrames = static_cast<sf_count_t>(pcm.size() / 2);
    const bool bOk = sf_writef_short(pFile, pcm.data(), nFrames) == nFrames;
    return sf_close(pFile) == 0 && bOk;
}

bool WriteBurstWav(const fs::path& path, const BurstTrack& track) {
    return WriteStereoWav(path, BurstFrames(track), track.nRate);
}

// Built once; the first field picks the encoder in EncodeAs and the second is the file extension.
const std::vector<AudioKind>& AudioKinds() {
    static const std::vector<AudioKind> kinds = {
        {"wav", "wav"},          {"flac", "flac"},         {"ogg", "ogg"},
        {"mp3_lame", "mp3"},     {"mp3_lame_bare", "mp3"}, {"mp3_gst", "mp3"},
        {"mp3_gst_xing", "mp3"}, {"m4a_ffmpeg", "m4a"},    {"m4a_gst", "m4a"},
        {"aac_adts", "aac"},
    };
    return kinds;
}

std::string EncodeAs(const std::string& kind, const fs::path& wav, const fs::path& out) {
    if (kind == "wav") {
        // The source is already WAV, so it is copied unchanged.
        fs::copy_file(wav, out, fs::copy_options::overwrite_existing);
        return {};
    }
    if (kind == "flac") {
        return FfmpegEncode(wav, {"-c:a", "flac"}, out);
    }
    if (kind == "ogg") {
        return FfmpegEncode(wav, {"-c:a", "libvorbis", "-q:a", "4"}, out);
    }
    if (kind == "mp3_lame" || kind == "mp3_lame_bare") {
        std::vector<std::string> args = {"--quiet", "-b", "128"};
        if (kind == "mp3_lame_bare") {
            args.push_back("-t");  // no Xing/LAME header: nothing tells the delay
        }
        args.insert(args.end(), {wav.string(), out.string()});
        return Run("lame", args, out);
    }
    if (kind == "mp3_gst") {
        return GstEncode(wav, "lamemp3enc target=bitrate bitrate=128 ! id3v2mux", out);
    }
    if (kind == "mp3_gst_xing") {
        // Constant bitrate with a Xing header, unlike the plain GStreamer mp3 kind.
        return GstEncode(wav, "lamemp3enc target=bitrate bitrate=128 cbr=true ! xingmux", out);
    }
    if (kind == "m4a_ffmpeg") {
        return FfmpegEncode(wav, {"-c:a", "aac", "-b:a", "128k"}, out);
    }
    if (kind == "m4a_gst") {
        return GstEncode(wav, "avenc_aac ! mp4mux", out);
    }
    if (kind == "aac_adts") {
        // -f adts writes a bare AAC stream with no MP4 container around it.
        return FfmpegEncode(wav, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, out);
    }
    // An unknown kind yields a message instead of a file.
    return "no such kind: " + kind;
}

// Only the left channel is read; a sample is loud when its magnitude exceeds 4000, and an onset is
// reported at the first loud sample after at least nRate / 10 quiet ones, 4410 at 44.1 kHz.
std::vector<double> FindOnsets(const std::vector<int16_t>& stereo, int nRate) {
    constexpr int kThreshold = static_cast<int>(kBurstLevel / 4);
    const auto nQuietNeeded = static_cast<size_t>(nRate / 10);
    std::vector<double> onsets;
    // Starting the count at the full need lets a burst right at frame 0 be reported.
    size_t nQuiet = nQuietNeeded;  // the start counts as quiet
    for (size_t i = 0; 2 * i < stereo.size(); ++i) {
        if (std::abs(static_cast<int>(stereo[2 * i])) <= kThreshold) {
            ++nQuiet;
            continue;
        }
        if (nQuiet >= nQuietNeeded) {
            onsets.push_back(static_cast<double>(i) / nRate);
        }
        // Quiet samples near a sine's zero crossings number only a few, far below 4410, so one
        // burst never yields a second onset.
        nQuiet = 0;
    }
    return onsets;
}

}  // namespace testmedia
