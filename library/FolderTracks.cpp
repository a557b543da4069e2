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
    // Title -> the best audio of that title: (kind index, name).
    std::unordered_map<std::string, std::pair<size_t, const std::string*>> audio;
    for (const std::string& strName : names) {
        if (const std::optional<size_t> nKind = AudioKindOf(strName)) {
            auto [it, bNew] = audio.try_emplace(Title(strName), *nKind, &strName);
            // The exact lower-case name the player looks for first wins a tie of kinds.
            if (!bNew &&
                (*nKind < it->second.first ||
                 (*nKind == it->second.first &&
                  strName.ends_with(std::string(".") + kAudioKinds[*nKind].pszExtension)))) {
                it->second = {*nKind, &strName};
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
                candidate.nAudioKind = it->second.first;
                candidate.strAudioName = *it->second.second;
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
