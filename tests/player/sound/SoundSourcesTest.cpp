// Each kind of a track's audio gets the source that reads it.
#include <gtest/gtest.h>

#include "player/audio/DecodedSoundFile.h"
#include "player/audio/SilentSoundFile.h"
#include "player/sound/SoundSources.h"
#include "tindlib/BinFile.h"
#include "tindlib/WaveFile.h"

namespace {

// Each check casts the returned object to the class expected for that kind; a null result means
// MakeSoundFile built some other type.
TEST(SoundSources, EachKindMakesItsSource) {
    EXPECT_NE(dynamic_cast<tindlib::CBinFile*>(MakeSoundFile(EAudioSource::Bin).get()), nullptr);
    EXPECT_NE(dynamic_cast<tindlib::CWaveFile*>(MakeSoundFile(EAudioSource::Wave).get()), nullptr);
    EXPECT_NE(dynamic_cast<CDecodedSoundFile*>(MakeSoundFile(EAudioSource::Mp3).get()), nullptr);
    // Mp3 and these four kinds all expect CDecodedSoundFile, and a failure prints the kind's
    // integer value so the failing member can be told apart.
    for (EAudioSource source :
         {EAudioSource::Wma, EAudioSource::Ogg, EAudioSource::Flac, EAudioSource::M4a}) {
        EXPECT_NE(dynamic_cast<CDecodedSoundFile*>(MakeSoundFile(source).get()), nullptr)
            << static_cast<int>(source);
    }
    EXPECT_NE(dynamic_cast<CSilentSoundFile*>(MakeSoundFile(EAudioSource::Silence).get()), nullptr);
}

}  // namespace
