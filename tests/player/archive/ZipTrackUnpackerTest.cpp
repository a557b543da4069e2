// Unpacking track archives: good layouts, and every bad archive refused with its reason,
// nothing written outside the track folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "player/archive/TrackFolder.h"
#include "player/archive/UnpackedZipTrack.h"
#include "player/archive/ZipTrackUnpacker.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

// mkdtemp replaces the XXXXXX in place and creates the folder, so the string is passed as writable
// data.
fs::path MakeWorkFolder() {
    std::string strTemplate = (fs::temp_directory_path() / "unpack-test-XXXXXX").string();
    return ::mkdtemp(strTemplate.data());
}

class UnpackerTest : public ::testing::Test {
protected:
    // Archives and unpacked tracks live in separate folders, so a test can see that unpacking
    // leaves the archives' folder alone.
    void SetUp() override {
        m_strRoot = (m_work / "root").string();
        m_strZips = (m_work / "zips").string();
        fs::create_directories(m_strRoot);
        fs::create_directories(m_strZips);
    }
    void TearDown() override {
        // The track folder object goes before the tree is removed, so whatever it does at
        // destruction happens while its folder still exists.
        m_pFolder.reset();
        fs::remove_all(m_work);
    }
    std::string Zip(const char* pszName) const { return m_strZips + "/" + pszName; }
    // Unpacks with the given limit into a fresh folder; nothing may appear anywhere but in
    // that folder.
    bool Unpack(const std::string& strZip, UnpackedTrack& track, ArchiveProblem& problem,
                uint64_t nLimit = CZipTrackUnpacker::kMaxEntrySize) {
        // The previous folder is dropped first, so each call unpacks into a new folder.
        m_pFolder.reset();
        std::string strError;
        m_pFolder = CTrackFolder::Create(strError, m_strRoot);
        EXPECT_TRUE(m_pFolder) << strError;
        // A listing taken before the unpack, compared after it, shows nothing was written beside
        // the archive.
        const std::vector<std::string> zipsBefore = ListFiles(m_strZips);
        const bool bOk = CZipTrackUnpacker(nLimit).Unpack(strZip, *m_pFolder, track, problem);
        EXPECT_EQ(ListFiles(m_strZips), zipsBefore) << "the archive's folder is untouched";
        // rfind(name, 0) == 0 is a prefix test: every path under the root must start with the
        // track folder's name.
        for (const std::string& strFile : ListFiles(m_strRoot)) {
            EXPECT_EQ(strFile.rfind(fs::path(m_pFolder->GetPath()).filename().string(), 0), 0u)
                << strFile << " lies outside the track folder";
        }
        return bOk;
    }
    std::vector<std::string> FolderFiles() const { return ListFiles(m_pFolder->GetPath()); }

    // Initialised when the fixture is constructed, so the work folder exists before SetUp builds
    // its subfolders.
    fs::path m_work = MakeWorkFolder();
    std::string m_strRoot;
    std::string m_strZips;
    std::unique_ptr<CTrackFolder> m_pFolder;
};

// 7200 bytes, 300 packets of 24, for the track; 20000 bytes for the audio.
const std::vector<uint8_t> kCdg = Pattern(24 * 300, 3);
const std::vector<uint8_t> kMp3 = Pattern(20000, 9);
// The plain good archive, reused by the truncation cases and the size-limit test.
const std::vector<ZipEntry> kGoodPair = {{"Song.cdg", kCdg}, {"Song.mp3", kMp3}};

// The track holds kCdg and the audio kMp3; other entries come first.
struct GoodCase {
    const char* pszName;
    const char* pszTrackEntry;
    const char* pszAudioEntry;  // empty: no audio
    const char* pszAudioFile;
    std::vector<ZipEntry> others = {};
    // When true both track and audio are stored uncompressed.
    bool bStore = false;

    std::vector<ZipEntry> Entries() const {
        std::vector<ZipEntry> entries = others;
        entries.push_back({pszTrackEntry, kCdg, bStore});
        // An empty audio entry name means the archive holds no audio.
        if (*pszAudioEntry != '\0') {
            entries.push_back({pszAudioEntry, kMp3, bStore});
        }
        return entries;
    }
};

const GoodCase kGoodCases[] = {
    {"SameTitle", "Artist - Song.cdg", "Artist - Song.mp3", "track.mp3"},
    {"TitlesDiffer", "01.cdg", "Artist - Song.ogg", "track.ogg"},
    {"UpperCase", "SONG.CDG", "SONG.FLAC", "track.flac"},
    {"Nested",
     "Karaoke/Disc 1/Song.cdg",
     "Karaoke/Disc 1/Song.M4A",
     "track.m4a",
     {{"Karaoke/", {}}, {"Karaoke/readme.txt", Pattern(10, 1)}}},
    {"Stored", "a.cdg", "a.wav", "track.wav", {}, true},
    {"NoAudio", "a.cdg", "", "", {{"cover.jpg", Pattern(100, 2)}}},
    {"EncryptedExtraIgnored",
     "a.cdg",
     "a.wma",
     "track.wma",
     {{"liner notes.txt", Pattern(50, 4), false, true}}},
};

class GoodArchiveTest : public UnpackerTest, public ::testing::WithParamInterface<GoodCase> {};

// Besides the contents, the folder must hold exactly track.cdg and the audio file, nothing from
// the other entries.
TEST_P(GoodArchiveTest, TrackAndAudioUnpackUnderFixedNames) {
    const GoodCase& c = GetParam();
    const std::string strZip = Zip("song.zip");
    ASSERT_TRUE(WriteZip(strZip, c.Entries()));
    UnpackedTrack track;
    ArchiveProblem problem;
    ASSERT_TRUE(Unpack(strZip, track, problem)) << problem.strReason;
    EXPECT_EQ(problem.kind, EArchiveProblem::None);
    EXPECT_EQ(track.strTrackEntry, c.pszTrackEntry);
    EXPECT_EQ(track.strTrack, m_pFolder->FilePath("track.cdg"));
    EXPECT_EQ(ReadBytes(track.strTrack), kCdg);
    std::vector<std::string> expected{"track.cdg"};
    if (*c.pszAudioEntry != '\0') {
        EXPECT_EQ(track.strAudioEntry, c.pszAudioEntry);
        EXPECT_EQ(track.strAudio, m_pFolder->FilePath(c.pszAudioFile));
        EXPECT_EQ(ReadBytes(track.strAudio), kMp3);
        expected.emplace_back(c.pszAudioFile);
    } else {
        EXPECT_TRUE(track.strAudio.empty());
    }
    // Sorted so the comparison does not depend on the order of the expected names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderFiles(), expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GoodArchiveTest, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

using MakeZip = std::function<bool(const std::string&)>;

// The entries are captured by copy, so the archive can be written later from the case table.
MakeZip Zipped(std::vector<ZipEntry> entries) {
    return [entries](const std::string& p) { return WriteZip(p, entries); };
}

// Keeps the first dKeep of the bytes: 0.5 cuts into the entries' data, 0.995 drops only the tail
// where a ZIP keeps its central directory.
MakeZip Truncated(double dKeep) {
    return [dKeep](const std::string& p) {
        if (!WriteZip(p, kGoodPair)) {
            return false;
        }
        std::vector<uint8_t> bytes = ReadBytes(p);
        bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * dKeep));
        return WriteBytes(p, bytes);
    };
}

// Flips bytes inside the stored audio's data, so its checksum no longer matches.
bool Corrupted(const std::string& strPath) {
    if (!WriteZip(strPath, {{"Song.cdg", kCdg, true}, {"Song.mp3", kMp3, true}})) {
        return false;
    }
    std::vector<uint8_t> bytes = ReadBytes(strPath);
    // With both entries stored, the flipped bytes begin 7500 bytes in: past the 7200 track bytes
    // and their header, and well inside the 20000 audio bytes.
    const size_t nAudio = kCdg.size() + 200;  // past the track's data, inside the audio's
    for (size_t i = 0; i < 16; ++i) {
        bytes[nAudio + 100 + i] ^= 0xFF;
    }
    return WriteBytes(strPath, bytes);
}

// A good pair whose audio entry declares another uncompressed size than it has.
MakeZip Lying(std::vector<uint8_t> audio, uint32_t nClaim) {
    return [audio, nClaim](const std::string& p) {
        return WriteZip(p, {{"Song.cdg", kCdg}, {"Song.mp3", audio}}) &&
               PatchDeclaredSize(p, "Song.mp3", nClaim);
    };
}

// One bad archive, the problem kind it must give, and the entry named, empty when none is.
struct BadCase {
    const char* pszName;
    MakeZip make;  // makes the bad archive at the path given
    EArchiveProblem kind;
    const char* pszEntry;  // the entry the problem names, when it names one
};

using P = EArchiveProblem;
// ClaimsTooMuch declares 600 << 20 bytes, 600 MiB, over the 512 MiB limit; UnpacksBeyondItsClaim
// declares 1000 bytes yet holds 4 MiB of zeros; Missing writes nothing, so the file cannot be
// read.
const BadCase kBadCases[] = {
    {"NoTrack", Zipped({{"Song.mp3", kMp3}, {"Song.txt", Pattern(9, 1)}}), P::NoTrack, ""},
    {"EmptyFile", [](const std::string& p) { return WriteBytes(p, {}); }, P::NotAZip, ""},
    {"NotAZip", [](const std::string& p) { return WriteBytes(p, Pattern(5000, 7)); }, P::NotAZip,
     ""},
    {"Missing", [](const std::string&) { return true; }, P::CannotRead, ""},
    {"TruncatedHalf", Truncated(0.5), P::Damaged, ""},
    {"TruncatedEnd", Truncated(0.995), P::Damaged, ""},
    {"CorruptData", Corrupted, P::Damaged, "Song.mp3"},
    {"EncryptedTrack", Zipped({{"Song.cdg", kCdg, false, true}, {"Song.mp3", kMp3}}), P::Encrypted,
     "Song.cdg"},
    {"EncryptedAudio", Zipped({{"Song.cdg", kCdg}, {"Song.mp3", kMp3, false, true}}), P::Encrypted,
     "Song.mp3"},
    {"ClimbingName", Zipped({{"Song.cdg", kCdg}, {"../../evil.mp3", kMp3}}), P::UnsafeName,
     "../../evil.mp3"},
    {"AbsoluteName", Zipped({{"/tmp/Song.cdg", kCdg}, {"Song.mp3", kMp3}}), P::UnsafeName,
     "/tmp/Song.cdg"},
    {"ClaimsTooMuch", Lying(kMp3, 600u << 20), P::TooLarge, "Song.mp3"},
    {"UnpacksBeyondItsClaim", Lying(std::vector<uint8_t>(4 << 20, 0), 1000), P::TooLarge,
     "Song.mp3"},
    {"TenThousandEntries", [](const std::string& p) { return WriteManyEntries(p, 10000); },
     P::TooManyEntries, ""},
};

class BadArchiveTest : public UnpackerTest, public ::testing::WithParamInterface<BadCase> {};

// A refused archive leaves both track paths empty, and the Unpack helper still checks nothing was
// written outside the folder.
TEST_P(BadArchiveTest, IsRefusedWithItsReason) {
    const BadCase& c = GetParam();
    const std::string strZip = Zip("bad.zip");
    ASSERT_TRUE(c.make(strZip));
    UnpackedTrack track;
    ArchiveProblem problem;
    EXPECT_FALSE(Unpack(strZip, track, problem));
    EXPECT_EQ(problem.kind, c.kind) << problem.strReason;
    EXPECT_EQ(problem.strEntry, c.pszEntry);
    EXPECT_TRUE(track.strTrack.empty());
    EXPECT_TRUE(track.strAudio.empty());
}

INSTANTIATE_TEST_SUITE_P(Archives, BadArchiveTest, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The limit is inclusive: with it at 20000, the audio's own size, the unpack succeeds, and at
// 19999 it fails; the 7200-byte track is under both.
TEST_F(UnpackerTest, SizeLimitsHoldAtTheirEdgesAndProblemsCarryClaimAndLimit) {
    const std::string strZip = Zip("bomb.zip");
    ASSERT_TRUE(WriteZip(strZip, kGoodPair));
    UnpackedTrack track;
    ArchiveProblem problem;
    EXPECT_TRUE(Unpack(strZip, track, problem, kMp3.size())) << problem.strReason;
    EXPECT_FALSE(Unpack(strZip, track, problem, kMp3.size() - 1)) << "honest but over the limit";
    EXPECT_EQ(problem.kind, EArchiveProblem::TooLarge);
    EXPECT_EQ(problem.strEntry, "Song.mp3");

    // With the default limit the problem reports the declared 600 MiB, the 512 MiB limit, and
    // "claimed" as its reason.
    ASSERT_TRUE(PatchDeclaredSize(strZip, "Song.mp3", 600u << 20));
    ASSERT_FALSE(Unpack(strZip, track, problem));
    EXPECT_EQ(problem.nValue, uint64_t{600} << 20);
    EXPECT_EQ(problem.nLimit, uint64_t{512} << 20);
    EXPECT_EQ(problem.strReason, "claimed");

    // WriteManyEntries overwrites the same archive; one entry over kMaxEntries is refused with the
    // count in nValue, while exactly kMaxEntries passes.
    ASSERT_TRUE(WriteManyEntries(strZip, CZipTrackUnpacker::kMaxEntries + 1));
    ASSERT_FALSE(Unpack(strZip, track, problem));
    EXPECT_EQ(problem.kind, EArchiveProblem::TooManyEntries);
    EXPECT_EQ(problem.nValue, CZipTrackUnpacker::kMaxEntries + 1);
    ASSERT_TRUE(WriteManyEntries(strZip, CZipTrackUnpacker::kMaxEntries));
    EXPECT_TRUE(Unpack(strZip, track, problem)) << "the limit itself is allowed";
}

// Points XDG_RUNTIME_DIR at a fresh work folder; the test below checks that track folders are made
// directly in it.
class UnpackedZipTrackTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1); }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(m_root);
    }
    fs::path m_root = MakeWorkFolder();
};

// Order matters: a second Open replaces the first folder, a failed Open closes the track and
// removes its folder, and Close removes the last one.
TEST_F(UnpackedZipTrackTest, EachTrackGetsAFreshPrivateFolderAndTheOldOneGoes) {
    const std::string strGood = (m_root / "good.zip").string();
    const std::string strBad = (m_root / "bad.zip").string();
    ASSERT_TRUE(WriteZip(strGood, kGoodPair));
    ASSERT_TRUE(WriteZip(strBad, {{"Song.mp3", kMp3}}));
    CUnpackedZipTrack held;
    ArchiveProblem problem;
    ASSERT_TRUE(held.Open(strGood, problem));
    const std::string strFirst = held.GetFolder();
    EXPECT_EQ(fs::path(strFirst).parent_path(), m_root);
    // A track folder of this process; its privacy is checked with the folder itself.
    EXPECT_EQ(CTrackFolder::OwnerOf(fs::path(strFirst).filename().string()), ::getpid());

    ASSERT_TRUE(held.Open(strGood, problem));
    EXPECT_NE(held.GetFolder(), strFirst);
    EXPECT_FALSE(fs::exists(strFirst)) << "the last track's copy goes when another opens";
    const std::string strSecond = held.GetFolder();

    EXPECT_FALSE(held.Open(strBad, problem));
    EXPECT_EQ(problem.kind, EArchiveProblem::NoTrack);
    EXPECT_FALSE(held.IsOpen());
    EXPECT_FALSE(fs::exists(strSecond));
    // Only the two archives remain, so the failed Open left no folder behind.
    EXPECT_EQ(ListFiles(m_root.string()), (std::vector<std::string>{"bad.zip", "good.zip"}))
        << "a failed attempt leaves no folder";

    ASSERT_TRUE(held.Open(strGood, problem));
    const std::string strThird = held.GetFolder();
    held.Close();
    EXPECT_FALSE(fs::exists(strThird));
    EXPECT_TRUE(held.GetTrack().strTrack.empty());
}

}  // namespace
