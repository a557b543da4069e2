// Pairing a folder's .cdg files with their audio by title, through one map of the folder.
#include "library/FolderTracks.h"

#include <unordered_map>

namespace library {

namespace {

std::string Title(const std::string& strName) {
    const size_t nDot = strName.rfind('.');
    return nDot == std::string::npos ? strName : strName.substr(0, nDot);
}

}  // namespace

std::vector<TrackCandidate> FindFolderTracks(const std::vector<std::string>& names) {
    // Title -> the best audio of that title, as the player's lookup ranks them: the exact
    // lower-case extensions first, then any case; within each, the order of the kinds.
    struct Audio {
        std::pair<bool, size_t> rank;  // (not lower case, kind index)
        const std::string* pName;
    };
    std::unordered_map<std::string, Audio> audio;
    for (const std::string& strName : names) {
        if (const std::optional<size_t> nKind = AudioKindOf(strName)) {
            const bool bOtherCase =
                !strName.ends_with(std::string(".") + kAudioKinds[*nKind].pszExtension);
            const Audio candidate{{bOtherCase, *nKind}, &strName};
            auto [it, bNew] = audio.try_emplace(Title(strName), candidate);
            if (!bNew && candidate.rank < it->second.rank) {
                it->second = candidate;
            }
        }
    }
    std::vector<TrackCandidate> tracks;
    for (const std::string& strName : names) {
        const std::optional<ETrackKind> kind = TrackKindOf(strName);
        if (!kind) {
            continue;
        }
        TrackCandidate candidate;
        candidate.strName = strName;
        candidate.kind = *kind;
        if (*kind == ETrackKind::Packets) {
            const auto it = audio.find(Title(strName));
            if (it != audio.end()) {
                candidate.nAudioKind = it->second.rank.second;
                candidate.strAudioName = *it->second.pName;
            }
        }
        tracks.push_back(std::move(candidate));
    }
    return tracks;
}

std::string KindText(ETrackKind kind, std::optional<size_t> nAudioKind) {
    std::string strText;
    for (const TrackKindName& entry : kTrackKinds) {
        if (entry.kind == kind) {
            strText = entry.pszExtension;
        }
    }
    if (nAudioKind && *nAudioKind < std::size(kAudioKinds)) {
        strText += std::string("+") + kAudioKinds[*nAudioKind].pszExtension;
    }
    return strText;
}

}  // namespace library
