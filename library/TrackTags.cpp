// Tags through TagLib, which reads only the tag blocks, not the audio.
#include "library/TrackTags.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace library {

AudioTags ReadAudioTags(const std::string& strPath) {
    AudioTags tags;
    // No audio properties: they would mean reading through the stream.
    const TagLib::FileRef file(strPath.c_str(), false);
    if (file.isNull() || file.tag() == nullptr) {
        return tags;
    }
    tags.strArtist = file.tag()->artist().stripWhiteSpace().to8Bit(true);
    tags.strTitle = file.tag()->title().stripWhiteSpace().to8Bit(true);
    return tags;
}

}  // namespace library
