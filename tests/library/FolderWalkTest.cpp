// The walk and the pairing of a folder's files: UTF-8 checks, link loops, every folder
// once, and a .cdg paired with the audio the player would choose.
#include <filesystem>

#include <gtest/gtest.h>

#include "library/FolderTracks.h"
#include "library/FolderWalk.h"
#include "tests/library/LibraryFixture.h"

namespace fs = std::filesystem;

namespace library {
namespace {

TEST(Utf8, WellFormedOnly) {
    // Accepted: the empty string, ASCII, and well-formed 2-, 3- and 4-byte sequences. Rejected: a
    // stray byte, a cut-off sequence, overlong forms, an encoded surrogate, a value past the
    // Unicode limit, a lone continuation byte, and a lead byte followed by ASCII.
    for (const char* pszGood : {"", "abc", "Beyonc\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xA4"}) {
        EXPECT_TRUE(IsValidUtf8(pszGood)) << Printable(pszGood);
    }
    for (const char* pszBad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\x80", "\xC3\x28"}) {
        EXPECT_FALSE(IsValidUtf8(pszBad)) << Printable(pszBad);
    }
    // Printable writes every non-printing byte as \x plus two lower-case hex digits, the newline
    // included.
    EXPECT_EQ(Printable("a\xFF\n"), "a\\xff\\x0a");
}

struct PairCase {
    std::vector<std::string> names;
    const char* pszKind;   // of the .cdg
    const char* pszAudio;  // its audio's name
};

TEST(FolderTracks, CdgTakesTheAudioThePlayerWouldChoose) {
    const PairCase cases[] = {
        {{"s.cdg", "s.wma", "s.mp3"}, "cdg+mp3", "s.mp3"},
        {{"s.cdg", "s.m4a", "s.flac", "s.ogg"}, "cdg+ogg", "s.ogg"},
        {{"s.cdg", "s.MP3"}, "cdg+mp3", "s.MP3"},
        {{"s.cdg", "s.MP3", "s.mp3"}, "cdg+mp3", "s.mp3"},
        {{"s.cdg", "s.MP3", "s.ogg"}, "cdg+ogg", "s.ogg"},
        {{"s.cdg", "s.OGG", "s.Mp3"}, "cdg+mp3", "s.Mp3"},
        {{"s.cdg", "S.mp3", "s.cdg.mp3", "t.mp3"}, "cdg", ""},
        {{"s.cdg"}, "cdg", ""},
    };
    for (const PairCase& c : cases) {
        const std::vector<TrackCandidate> tracks = FindFolderTracks(c.names);
        ASSERT_EQ(tracks.size(), 1u) << ::testing::PrintToString(c.names);
        EXPECT_EQ(KindText(tracks[0].kind, tracks[0].nAudioKind), c.pszKind);
        EXPECT_EQ(tracks[0].strAudioName, c.pszAudio);
    }
    const std::vector<TrackCandidate> tracks =
        FindFolderTracks({"a.bin", "a.wav", "b.zip", "b.mp3", "c.txt"});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(KindText(tracks[0].kind, tracks[0].nAudioKind), "bin");
    EXPECT_EQ(KindText(tracks[1].kind, tracks[1].nAudioKind), "zip");
}

using FolderWalkTest = LibraryFixture;

TEST_F(FolderWalkTest, EveryFolderOnceThroughLinksAndLoopsSkipped) {
    Put("a/1.cdg");
    Put("a/b/2.cdg");
    Put("c/3.cdg");
    // The links are one into a folder already walked, one back to its own parent, one to a file,
    // and one to nothing.
    fs::create_directory_symlink(Tree("a"), Tree("c/to-a"));
    fs::create_directory_symlink(Tree("c"), Tree("c/self"));
    fs::create_symlink(Tree("a/1.cdg"), Tree("c/linked.cdg"));
    fs::create_symlink(Tree("nothing"), Tree("c/dangling.cdg"));
    std::vector<std::string> folders;
    size_t nFiles = 0;
    std::vector<std::string> skipped;
    CFolderWalk walk(
        [&](const std::string& strFolder, int, const std::vector<std::string>& files) {
            folders.push_back(strFolder.substr(Tree().size()));
            nFiles += files.size();
            return true;
        },
        [&](const std::string& strPath, const std::string&) {
            skipped.push_back(strPath.substr(Tree().size()));
        });
    EXPECT_TRUE(walk.Walk(Tree()));
    // Directory order is not fixed, so both lists are sorted before comparing.
    std::sort(folders.begin(), folders.end());
    // Each real folder is visited once, and folder links are skipped rather than followed, even
    // the one that is no loop. The link to a file counts as a file.
    EXPECT_EQ(folders, (std::vector<std::string>{"", "/a", "/a/b", "/c"}));
    EXPECT_EQ(nFiles, 4u) << "1, 2, 3 and the link to 1";
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"/c/dangling.cdg", "/c/self", "/c/to-a"}));
}

TEST_F(FolderWalkTest, VisitorStopsTheWalk) {
    Put("a/1.cdg");
    Put("b/2.cdg");
    int nVisits = 0;
    CFolderWalk walk(
        [&](const std::string&, int, const std::vector<std::string>&) { return ++nVisits < 2; },
        [](const std::string&, const std::string&) {});
    EXPECT_FALSE(walk.Walk(Tree()));
    EXPECT_EQ(nVisits, 2);
}

}  // namespace
}  // namespace library
