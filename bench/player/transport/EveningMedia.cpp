// The evening's tracks, written with the benchmarks' change track and the tests' bursts.
#include "bench/player/transport/EveningMedia.h"

#include "bench/support/ChangeTrack.h"
#include "tests/player/audio/BurstMedia.h"

namespace fs = std::filesystem;

namespace evening {

namespace {

// A change about every 0.9 s from 1.5 s on, off the video tick's grid, shifted per track.
std::vector<int64_t> ChangePackets(double dSeconds, int nTrack) {
    std::vector<int64_t> packets;
    for (int64_t n = 451 + 7 * nTrack; n < static_cast<int64_t>((dSeconds - 1.0) * 300); n += 263) {
        packets.push_back(n);
    }
    return packets;
}

// The bursts in the left channel only: a vocal remover takes out what both channels share,
// and the bursts must stay audible with it on.
bool WriteLeftBurstWav(const fs::path& path, const testmedia::BurstTrack& track) {
    std::vector<int16_t> pcm = testmedia::BurstFrames(track);
    for (size_t i = 1; i < pcm.size(); i += 2) {
        pcm[i] = 0;
    }
    return testmedia::WriteStereoWav(path, pcm, track.nRate);
}

}  // namespace

const std::vector<std::string>& TrackKinds() {
    static const std::vector<std::string> kinds = {"wav", "mp3_lame", "m4a_ffmpeg", "ogg", "flac"};
    return kinds;
}

std::vector<Track> MakeTracks(const fs::path& folder, double dSeconds, std::string* pstrError) {
    std::vector<Track> tracks;
    int nTrack = 0;
    for (const std::string& strKind : TrackKinds()) {
        Track track;
        track.strKind = strKind;
        track.changePackets = ChangePackets(dSeconds, nTrack);
        const std::string strName = "track" + std::to_string(nTrack++);
        track.cdg = folder / (strName + ".cdg");
        const auto& kinds = testmedia::AudioKinds();
        std::string strExtension = "wav";
        for (const auto& kind : kinds) {
            if (strKind == kind.szName) {
                strExtension = kind.szExtension;
            }
        }
        track.audio = folder / (strName + "." + strExtension);
        testmedia::BurstTrack bursts;
        bursts.dSeconds = dSeconds;
        for (const int64_t n : track.changePackets) {
            bursts.onsets.push_back(static_cast<double>(n) / 300.0);
        }
        const fs::path wav = folder / (strName + ".source.wav");
        if (!benchsupport::WriteChangeTrack(track.cdg.string(), track.changePackets, dSeconds) ||
            !WriteLeftBurstWav(wav, bursts)) {
            *pstrError = "cannot write " + strName + " in " + folder.string();
            return {};
        }
        *pstrError = testmedia::EncodeAs(strKind, wav, track.audio);
        if (!pstrError->empty()) {
            return {};
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace evening
