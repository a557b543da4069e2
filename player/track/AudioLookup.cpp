// The audio lookup beside a track, in the order of the kinds table.
#include "player/track/AudioLookup.h"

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
    choice.source = EAudioSource::Silence;
    return choice;
}
