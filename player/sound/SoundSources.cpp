// Each audio kind's source: raw images and wave files read directly, the rest decoded.
#include "player/sound/SoundSources.h"

#include "player/audio/DecodedSoundFile.h"
#include "player/audio/SilentSoundFile.h"
#include "tindlib/BinFile.h"
#include "tindlib/WaveFile.h"

// Each enumerator has its own case, and the five compressed formats share the decoding source. The
// final null is reached only for a value outside the enumeration, such as one cast from an
// integer.
std::unique_ptr<tindlib::CSoundFile> MakeSoundFile(EAudioSource source) {
    switch (source) {
        case EAudioSource::Bin:
            return std::make_unique<tindlib::CBinFile>();
        case EAudioSource::Wave:
            return std::make_unique<tindlib::CWaveFile>();
        case EAudioSource::Mp3:
        case EAudioSource::Wma:
        case EAudioSource::Ogg:
        case EAudioSource::Flac:
        case EAudioSource::M4a:
            return std::make_unique<CDecodedSoundFile>();
        case EAudioSource::Silence:
            return std::make_unique<CSilentSoundFile>();
    }
    return nullptr;
}
