// What counts as a track and as its audio, by name.
#include <string>

#include <gtest/gtest.h>

#include "player/track/kinds/TrackKinds.h"

namespace {

// An empty kind means the path is not a track at all.
struct KindCase {
    const char* pszPath;
    std::optional<ETrackKind> kind;
};

TEST(TrackKinds, ExtensionInAnyCaseNamesTheKind) {
    // Only the text after the last dot of the last path component counts. "/x.zip/a" has no dot in
    // its last name, "/x.cdg/" ends in an empty name, and a bare ".cdg" still counts as a packet
    // track.
    const KindCase cases[] = {
        {"a.cdg", ETrackKind::Packets},
        {"/x/Artist - Song.CDG", ETrackKind::Packets},
        {"song.Bin", ETrackKind::RawImage},
        {"/x/Artist - Song.ZIP", ETrackKind::Zip},
        {"archive.tar.zip", ETrackKind::Zip},
        {".cdg", ETrackKind::Packets},
        {"a.mp3", std::nullopt},
        {"trackbin", std::nullopt},
        {"a.zipx", std::nullopt},
        {"/x.zip/a", std::nullopt},
        {"/x.cdg/", std::nullopt},
        {"", std::nullopt},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(TrackKindOf(c.pszPath), c.kind) << c.pszPath;
    }
}

TEST(TrackKinds, OnlyTheZipExtensionInAnyCaseIsAZip) {
    for (const char* pszPath : {"a.zip", "/x/Artist - Song.ZIP", "b.Zip", ".zip"}) {
        EXPECT_TRUE(IsZipPath(pszPath)) << pszPath;
    }
    // A bare "zip" with no dot, "a_zip", and a .cdg file under a folder named like a zip are all
    // not zips.
    for (const char* pszPath : {"a.cdg", "zip", "a.zipx", "a_zip", "/x.zip/a.cdg", ""}) {
        EXPECT_FALSE(IsZipPath(pszPath)) << pszPath;
    }
}

TEST(TrackKinds, AudioKindsInTheirOrderOfPreference) {
    // The position in kAudioKinds is the order of preference, and AudioKindOf returns that
    // position, so wav is 0 and m4a is 5.
    const char* expected[] = {"wav", "mp3", "wma", "ogg", "flac", "m4a"};
    ASSERT_EQ(std::size(kAudioKinds), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(kAudioKinds[i].pszExtension, expected[i]);
        EXPECT_EQ(AudioKindOf(std::string("dir/Song.") + expected[i]), i);
        std::string strUpper = std::string("Song.") + expected[i];
        // Upper-casing the whole name, as in "SONG.WMA", checks that the match ignores case and
        // still gives the same index, 2 for wma.
        for (char& c : strUpper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(AudioKindOf(strUpper), i) << strUpper;
    }
    // An empty result means no audio kind: the audio extension must be the last one, and a bare
    // "mp3" has no extension at all.
    EXPECT_FALSE(AudioKindOf("song.cdg"));
    EXPECT_FALSE(AudioKindOf("song.mp3.txt"));
    EXPECT_FALSE(AudioKindOf("mp3"));
}

TEST(TrackKinds, DialogPatternsListEveryTrackKind) {
    EXPECT_EQ(TrackNamePatterns(), "*.cdg *.bin *.zip");
}

TEST(TrackKinds, ExtensionIsOfTheLastNameWithEitherSeparator) {
    // After either "/" or "\\" the last name "c" has no dot, so its extension is empty even though
    // a dot appears earlier. The extension comes back lower-cased ("MP3" gives "mp3"), and a
    // trailing dot gives an empty extension.
    EXPECT_EQ(FileExtension("a.b/c"), "");
    EXPECT_EQ(FileExtension("a.b\\c"), "");
    EXPECT_EQ(FileExtension("dir/Song.MP3"), "mp3");
    EXPECT_EQ(FileExtension("song."), "");
    // Non-ASCII bytes in the stem do not disturb finding the extension or lower-casing it.
    EXPECT_EQ(FileExtension("caf\xC3\x89.CDG"), "cdg");
}

}  // namespace
