// The audio lookup beside a track, in the order of the kinds table.
#include "player/track/AudioLookup.h"

#include <optional>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The path up to the dot of its last name's extension; the whole path without one.
std::string TitlePath(const std::string& strPath) {
    const size_t nName = strPath.find_last_of("/\\");
    const size_t nDot = strPath.rfind('.');
    const bool bHasDot = nDot != std::string::npos && (nName == std::string::npos || nDot > nName);
    return bHasDot ? strPath.substr(0, nDot) : strPath;
}

bool Exists(const std::string& strPath) {
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0;
}

// The first kind of kAudioKinds whose extension, in a case other than lower, follows the
// title in the title's folder.
std::optional<AudioChoice> FindAudioInAnyCase(const std::string& strTitlePath) {
    const size_t nName = strTitlePath.find_last_of('/');
    const std::string strFolder =
        nName == std::string::npos ? std::string(".") : strTitlePath.substr(0, nName + 1);
    const std::string strTitle =
        nName == std::string::npos ? strTitlePath : strTitlePath.substr(nName + 1);
    DIR* pDir = ::opendir(strFolder.c_str());
    if (pDir == nullptr) {
        return std::nullopt;
    }
    std::optional<size_t> nBest;
    std::string strBest;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string_view name = pEntry->d_name;
        if (name.size() <= strTitle.size() + 1 || !name.starts_with(strTitle) ||
            name[strTitle.size()] != '.' || name.find('.', strTitle.size() + 1) != name.npos) {
            continue;
        }
        const std::optional<size_t> nKind = AudioKindOf(name);
        if (nKind && (!nBest || *nKind < *nBest)) {
            nBest = nKind;
            strBest = name;
        }
    }
    ::closedir(pDir);
    if (!nBest) {
        return std::nullopt;
    }
    const std::string strFolderPart = nName == std::string::npos ? std::string() : strFolder;
    return AudioChoice{kAudioKinds[*nBest].source, strFolderPart + strBest};
}

}  // namespace

AudioChoice FindAudio(const std::string& strTrackPath) {
    if (IsRawImagePath(strTrackPath)) {
        return {EAudioSource::Bin, strTrackPath};
    }
    const std::string strTitle = TitlePath(strTrackPath);
    AudioChoice choice;
    for (const AudioKindName& kind : kAudioKinds) {
        choice.strPath = strTitle + "." + kind.pszExtension;
        if (Exists(choice.strPath)) {
            choice.source = kind.source;
            return choice;
        }
    }
    // Then the same kinds in any case of their extension ("Song.MP3"), as collections
    // copied from other systems have them; the exact names above stay first.
    const std::string strLast = choice.strPath;
    if (const std::optional<AudioChoice> other = FindAudioInAnyCase(strTitle)) {
        return *other;
    }
    choice.strPath = strLast;
    choice.source = EAudioSource::Silence;
    return choice;
}
