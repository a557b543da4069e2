// Opening a track by its path: loose files with their audio, zips unpacked into a folder
// that goes with the track, and bad zips refused in words.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "player/archive/ZipTrackUnpacker.h"
#include "player/track/ArchiveProblemText.h"
#include "player/track/TrackOpening.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Each test has its own temporary directory with a "run" folder set as XDG_RUNTIME_DIR, and
// RunFolders counts what is made there.
class TrackOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "run");
        // The final 1 overwrites any value already in the environment. TearDown unsets it again,
        // so later tests see no leftover.
        setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(m_dir);
    }
    // Writes the given bytes, none by default, to a file in the test directory and returns its
    // path. A failed write fails the test, but the path is still returned.
    std::string Touch(const std::string& strName, const std::vector<uint8_t>& data = {}) {
        const std::string strPath = (m_dir / strName).string();
        EXPECT_TRUE(ziptest::WriteBytes(strPath, data));
        return strPath;
    }
    // Counts the entries directly under "run". The tests expect 0 wherever no unpacked folder
    // should still be alive.
    size_t RunFolders() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(m_dir / "run"), fs::directory_iterator()));
    }
    static fs::path MakeDir() {
        std::string strTemplate = (fs::temp_directory_path() / "track-open-XXXXXX").string();
        return ::mkdtemp(strTemplate.data());
    }
    fs::path m_dir = MakeDir();
};

TEST_F(TrackOpeningTest, LooseTrackIsItselfWithTheAudioBesideIt) {
    const std::string strTrack = Touch("Song.cdg");
    const std::string strAudio = Touch("Song.ogg");
    // A loose .cdg needs no unpacking. Its packets are read from the track path itself, the audio
    // is found beside it, and no folder is made.
    TrackOrProblem opened = OpenTrackFile(strTrack);
    ASSERT_TRUE(opened.track) << opened.strProblem;
    EXPECT_EQ(opened.track->strPath, strTrack);
    EXPECT_EQ(opened.track->strPackets, strTrack);
    EXPECT_EQ(opened.track->audio.source, EAudioSource::Ogg);
    EXPECT_EQ(opened.track->audio.strPath, strAudio);
    EXPECT_FALSE(opened.track->pUnpacked);
    EXPECT_EQ(RunFolders(), 0u);
}

TEST_F(TrackOpeningTest, RawImageIsItsOwnAudio) {
    // The upper-case "BIN" still names a raw image, and a raw image supplies its own audio from
    // the same path.
    const std::string strTrack = Touch("Song.BIN");
    TrackOrProblem opened = OpenTrackFile(strTrack);
    ASSERT_TRUE(opened.track);
    EXPECT_EQ(opened.track->audio.source, EAudioSource::Bin);
    EXPECT_EQ(opened.track->audio.strPath, strTrack);
}

TEST_F(TrackOpeningTest, ZipPlaysFromItsUnpackedCopyWhichGoesWithTheTrack) {
    const std::string strZip = (m_dir / "Artist - Song.ZIP").string();
    // The 96-byte packet entry and the 50-byte mp3 get different byte patterns, so each unpacked
    // copy can be matched to its entry.
    ASSERT_TRUE(ziptest::WriteZip(
        strZip, {{"Song.cdg", ziptest::Pattern(96, 1)}, {"Song.mp3", ziptest::Pattern(50, 2)}}));
    std::string strFolder;
    {
        TrackOrProblem opened = OpenTrackFile(strZip);
        ASSERT_TRUE(opened.track) << opened.strProblem;
        ASSERT_TRUE(opened.track->pUnpacked);
        strFolder = opened.track->pUnpacked->GetFolder();
        EXPECT_EQ(opened.track->strPath, strZip);
        // strPath keeps the zip's own path, while strPackets points at the copy inside the
        // unpacked folder.
        EXPECT_EQ(fs::path(opened.track->strPackets).parent_path(), fs::path(strFolder));
        EXPECT_EQ(ziptest::ReadBytes(opened.track->strPackets), ziptest::Pattern(96, 1));
        EXPECT_EQ(opened.track->audio.source, EAudioSource::Mp3);
        EXPECT_EQ(ziptest::ReadBytes(opened.track->audio.strPath), ziptest::Pattern(50, 2));
        EXPECT_TRUE(fs::is_directory(strFolder));
    }
    EXPECT_FALSE(fs::exists(strFolder)) << "the copy goes with the track";
}

TEST_F(TrackOpeningTest, BadZipsGiveTheirProblemInWordsAndLeaveNothing) {
    struct Case {
        const char* pszName;
        std::vector<ziptest::ZipEntry> entries;  // empty: a file that is no zip
        const char* pszWords;
    };
    // Three refusals: bytes that are no archive, an archive with no .cdg entry, and one whose
    // entries are built with the extra flags false, true, which the expected words call encrypted.
    const Case cases[] = {
        {"nozip.zip", {}, "not a zip archive"},
        {"notrack.zip",
         {{"Song.mp3", ziptest::Pattern(10, 1)}},
         "the archive holds no CD+G track (.cdg file)"},
        {"locked.zip",
         {{"Song.cdg", ziptest::Pattern(96, 1), false, true},
          {"Song.wav", ziptest::Pattern(96, 2), false, true}},
         "\u201cSong.cdg\u201d in the archive is encrypted; password-protected archives cannot "
         "be played"},
    };
    for (const Case& c : cases) {
        const std::string strZip = (m_dir / c.pszName).string();
        if (c.entries.empty()) {
            // 300 patterned bytes give a file with a .zip name but no archive inside.
            ASSERT_TRUE(ziptest::WriteBytes(strZip, ziptest::Pattern(300, 3)));
        } else {
            ASSERT_TRUE(ziptest::WriteZip(strZip, c.entries));
        }
        const TrackOrProblem opened = OpenTrackFile(strZip);
        EXPECT_FALSE(opened.track) << c.pszName;
        EXPECT_EQ(opened.strProblem, c.pszWords) << c.pszName;
        // Even a refused archive must leave no unpacked folder behind in the runtime directory.
        EXPECT_EQ(RunFolders(), 0u) << c.pszName;
    }
}

TEST(ArchiveProblemText, SizesAreWholeMegabytesRoundedUpAndEntriesQuoted) {
    ArchiveProblem problem;
    problem.kind = EArchiveProblem::TooLarge;
    problem.strEntry = "a.mp3";
    problem.strReason = "claimed";
    // (512 << 20) + 1 bytes is one byte over 512 MB counted in units of 2^20 bytes. Rounding up
    // gives 513, while the limit of exactly 512 << 20 reads 512.
    problem.nValue = (uint64_t{512} << 20) + 1;
    problem.nLimit = uint64_t{512} << 20;
    EXPECT_EQ(DescribeArchiveProblem(problem),
              "\u201ca.mp3\u201d in the archive claims 513 MB, more than the 512 MB a track file "
              "may have");
    // With the reason "unpacked", the text gives nValue as plain bytes, here 1000, not as
    // megabytes.
    problem.strReason = "unpacked";
    problem.nValue = 1000;
    EXPECT_EQ(DescribeArchiveProblem(problem),
              "\u201ca.mp3\u201d in the archive unpacks to more than the 1000 bytes it claims; "
              "the archive is not safe to open");
    // For TooManyEntries both values are file counts and are printed as they are.
    problem.kind = EArchiveProblem::TooManyEntries;
    problem.nValue = 1001;
    problem.nLimit = 1000;
    EXPECT_EQ(DescribeArchiveProblem(problem),
              "the archive holds 1001 files; a karaoke track archive holds a few, and archives "
              "of more than 1000 are not opened");
    // A default-constructed problem describes as an empty string.
    EXPECT_EQ(DescribeArchiveProblem(ArchiveProblem{}), "");
}

}  // namespace
