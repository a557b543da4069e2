// Opening a track by its path: zips unpacked, the audio looked up beside the packets.
#include "player/track/TrackOpening.h"

#include "player/track/ArchiveProblemText.h"

TrackOrProblem OpenTrackFile(const std::string& strPath) {
    TrackOrProblem result;
    Track track;
    track.strPath = strPath;
    track.strPackets = strPath;
    if (IsZipPath(strPath)) {
        auto pUnpacked = std::make_unique<CUnpackedZipTrack>();
        ArchiveProblem problem;
        if (!pUnpacked->Open(strPath, problem)) {
            result.strProblem = DescribeArchiveProblem(problem);
            return result;
        }
        track.strPackets = pUnpacked->GetTrack().strTrack;
        track.pUnpacked = std::move(pUnpacked);
    }
    track.audio = FindAudio(track.strPackets);
    result.track = std::move(track);
    return result;
}
