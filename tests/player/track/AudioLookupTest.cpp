// The audio lookup beside a track: raw images, wav before mp3 before wma, else silence.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "player/track/AudioLookup.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh directory from mkdtemp, made when m_dir is initialised as the fixture is
// constructed, and TearDown removes it with everything in it.
class AudioLookupTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(m_dir); }
    // Creates an empty file of that name in the test directory and returns its full path, the same
    // string Path gives.
    std::string Touch(const char* pszName) {
        std::ofstream file(Path(pszName));
        EXPECT_TRUE(file.good());
        return Path(pszName);
    }
    std::string Path(const char* pszName) const { return (m_dir / pszName).string(); }
    static fs::path MakeDir() {
        std::string strTemplate = (fs::temp_directory_path() / "audio-lookup-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so the template has to be a writable
        // buffer, here the string's own data.
        return ::mkdtemp(strTemplate.data());
    }
    fs::path m_dir = MakeDir();
};

TEST_F(AudioLookupTest, RawImageIsItsOwnAudioWhateverTheCase) {
    // None of these files exist on disk, and each path is still its own audio. This includes
    // "trackbin", which has no dot and which TrackKindOf does not count as a raw image.
    for (const char* pszName : {"track.bin", "TRACK.BIN", "track.Bin", "trackbin"}) {
        const AudioChoice choice = FindAudio(Path(pszName));
        EXPECT_EQ(choice.source, EAudioSource::Bin) << pszName;
        EXPECT_EQ(choice.strPath, Path(pszName)) << pszName;
    }
}

// Files are added from least to most preferred, so each new one must take over from the one found
// before: wma alone wins, then mp3 beats wma, then wav beats both.
TEST_F(AudioLookupTest, WaveBeatsMp3BeatsWma) {
    const std::string strTrack = Touch("song.cdg");
    const std::string strWma = Touch("song.wma");
    EXPECT_EQ(FindAudio(strTrack).source, EAudioSource::Wma);
    EXPECT_EQ(FindAudio(strTrack).strPath, strWma);
    const std::string strMp3 = Touch("song.mp3");
    EXPECT_EQ(FindAudio(strTrack).source, EAudioSource::Mp3);
    EXPECT_EQ(FindAudio(strTrack).strPath, strMp3);
    const std::string strWav = Touch("song.wav");
    EXPECT_EQ(FindAudio(strTrack).source, EAudioSource::Wave);
    EXPECT_EQ(FindAudio(strTrack).strPath, strWav);
}

// Only the exact stem "song" counts. "other.wav" has another title, and "song.cdg.wav" has the
// stem "song.cdg". With no match the result is Silence, but it still carries the last path tried,
// the .m4a one, which is last in the order.
TEST_F(AudioLookupTest, OtherTitlesDoNotCountAndNothingMeansSilence) {
    const std::string strTrack = Touch("song.cdg");
    Touch("other.wav");
    Touch("song.cdg.wav");
    const AudioChoice choice = FindAudio(strTrack);
    EXPECT_EQ(choice.source, EAudioSource::Silence);
    EXPECT_EQ(choice.strPath, Path("song.m4a")) << "the last candidate looked at";
}

TEST_F(AudioLookupTest, LaterKindsComeAfterTheFirstThreeInTheirOrder) {
    // Added from the last kind looked for to the first: each new file takes over.
    struct Step {
        const char* pszName;
        EAudioSource source;
    };
    // Each step's file joins those already there, so the expected source is always the newest
    // file, the most preferred one so far.
    const Step steps[] = {
        {"song.m4a", EAudioSource::M4a}, {"song.flac", EAudioSource::Flac},
        {"song.ogg", EAudioSource::Ogg}, {"song.wma", EAudioSource::Wma},
        {"song.mp3", EAudioSource::Mp3}, {"song.wav", EAudioSource::Wave},
    };
    const std::string strTrack = Touch("song.cdg");
    for (const Step& step : steps) {
        const std::string strAudio = Touch(step.pszName);
        const AudioChoice choice = FindAudio(strTrack);
        EXPECT_EQ(choice.source, step.source) << step.pszName;
        EXPECT_EQ(choice.strPath, strAudio) << step.pszName;
    }
}

}  // namespace
