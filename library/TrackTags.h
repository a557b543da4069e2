// Artist and title from an audio file's own tags, for names that say nothing.
#pragma once

#include <string>

namespace library {

struct AudioTags {
    std::string strArtist;
    std::string strTitle;
};

// Empty fields when the file has no tags or cannot be read.
AudioTags ReadAudioTags(const std::string& strPath);

}  // namespace library
