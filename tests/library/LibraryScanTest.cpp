// Scans as a collection meets them: every kind of track found with its names, bad files
// skipped and counted, rescans that read only what changed, and nothing ever deleted.
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySchema.h"
#include "tests/library/LibraryFixture.h"
#include "tests/player/archive/ZipBuilder.h"

namespace fs = std::filesystem;

namespace library {
namespace {

// One tracks row without its path. nMissing is compared with kPresent, kFileMissing or
// kFolderMissing.
struct Row {
    std::string strKind;
    std::string strArtist;
    std::string strTitle;
    std::string strDisc;
    int nMissing = 0;
};

class LibraryScanTest : public LibraryFixture {
protected:
    // A fatal assertion in SetUp stops gtest from running the test body.
    void SetUp() override {
        OpenResult opened = CLibraryDb::Open(DbPath());
        ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
        m_pLibrary = std::move(opened.pLibrary);
    }
    void AddTree() {
        std::string strError;
        ASSERT_TRUE(AddFolder(*m_pLibrary, Tree(), strError)) << strError;
    }
    // Each call uses a new scanner, so the only state shared between scans is what the database
    // holds.
    ScanReport Scan() { return CLibraryScanner(*m_pLibrary).ScanAll(); }
    // Every track by its path relative to the tree.
    std::map<std::string, Row> Tracks() {
        std::map<std::string, Row> rows;
        CStatement query(m_pLibrary->Db(),
                         "SELECT path, kind, artist, title, disc_id, missing FROM tracks");
        while (query.Step()) {
            const std::string strPath = query.Text(0);
            // Stored paths are absolute. Dropping the tree and one separator turns
            // "<tree>/Pop/a.cdg" into the key "Pop/a.cdg". Every test registers folders under the
            // tree, so each path starts with it.
            rows[strPath.substr(Tree().size() + 1)] = {query.Text(1), query.Text(2), query.Text(3),
                                                       query.Text(4),
                                                       static_cast<int>(query.Int(5))};
        }
        return rows;
    }
    // Reads only firstSkips, which holds at most ScanReport::kShownSkips entries. Each reason is
    // keyed by file name, for example "Empty - Track.cdg: the file is empty".
    std::vector<std::string> SkipReasons(const ScanReport& report) {
        std::vector<std::string> reasons;
        for (const ScanSkip& skip : report.firstSkips) {
            reasons.push_back(fs::path(skip.strPath).filename().string() + ": " + skip.strWhy);
        }
        return reasons;
    }
    std::unique_ptr<CLibraryDb> m_pLibrary;
};

TEST_F(LibraryScanTest, EveryKindOfTrackIsFoundWithItsNames) {
    Put("Pop/Queen - Bohemian Rhapsody.cdg");
    Put("Pop/Queen - Bohemian Rhapsody.mp3");
    Put("Pop/SC8123-05 - ABBA - Waterloo.CDG");
    Put("Pop/SC8123-05 - ABBA - Waterloo.Wav");
    Put("Pop/SC8123-05 - ABBA - Waterloo.ogg");
    Put("Silent/Nobody - Alone.cdg");
    Put("Disc/Image Artist - Image Song.bin", 2352 * 4);
    PutZip("Zips/Beyonc\xC3\xA9 - Halo.zip", {"Halo.cdg", "Halo.m4a"});
    PutZip("Zips/Deep/Lone - Zip.ZIP", {"dir/x.cdg"});
    Put("Pop/cover.jpg");
    Put("Pop/Queen - Bohemian Rhapsody.txt");
    AddTree();
    const ScanReport report = Scan();
    EXPECT_EQ(report.nTracksFound, 6);
    EXPECT_EQ(report.nAdded, 6);
    EXPECT_EQ(report.nSkipped, 0) << ::testing::PrintToString(SkipReasons(report));
    // Every file is counted as seen, including the audio files that were paired with a .cdg and
    // the .jpg and .txt.
    EXPECT_EQ(report.nFilesSeen, 11);
    // Each track is keyed by its .cdg, .bin or .zip path. The disc ID "SC8123-05" comes from the
    // leading part of the name, and the zip kind names the audio entry it holds.
    const std::map<std::string, Row> expected = {
        {"Pop/Queen - Bohemian Rhapsody.cdg", {"cdg+mp3", "Queen", "Bohemian Rhapsody", "", 0}},
        {"Pop/SC8123-05 - ABBA - Waterloo.CDG", {"cdg+ogg", "ABBA", "Waterloo", "SC8123-05", 0}},
        {"Silent/Nobody - Alone.cdg", {"cdg", "Nobody", "Alone", "", 0}},
        {"Disc/Image Artist - Image Song.bin", {"bin", "Image Artist", "Image Song", "", 0}},
        {"Zips/Beyonc\xC3\xA9 - Halo.zip", {"zip+m4a", "Beyonc\xC3\xA9", "Halo", "", 0}},
        {"Zips/Deep/Lone - Zip.ZIP", {"zip", "Lone", "Zip", "", 0}},
    };
    const std::map<std::string, Row> rows = Tracks();
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [strPath, row] : expected) {
        ASSERT_EQ(rows.count(strPath), 1u) << strPath;
        const Row& found = rows.at(strPath);
        EXPECT_EQ(found.strKind, row.strKind) << strPath;
        EXPECT_EQ(found.strArtist, row.strArtist) << strPath;
        EXPECT_EQ(found.strTitle, row.strTitle) << strPath;
        EXPECT_EQ(found.strDisc, row.strDisc) << strPath;
        EXPECT_EQ(found.nMissing, kPresent) << strPath;
    }
}

// Ten entries are put: two good tracks, seven inputs the scan must skip, and one locked folder.
// The expected counts are 2 found and 8 skipped, or 3 and 7 when running as root.
TEST_F(LibraryScanTest, BadInputsAreSkippedCountedAndTheScanGoesOn) {
    Put("Good - One.cdg");
    Put("Empty - Track.cdg", 0);
    Put("Not - Zip.zip", 300);
    PutZip("No - Track.zip", {"song.mp3"});
    // A zip with 10000 entries, which the scan refuses by its file count.
    ASSERT_TRUE(ziptest::WriteManyEntries(Tree("Many - Entries.zip"), 10000));
    // A zip whose central directory is cut away.
    {
        const std::string strZip = PutZip("Cut - Directory.zip", {"a.cdg", "a.mp3"});
        std::vector<uint8_t> bytes = ziptest::ReadBytes(strZip);
        // The end-of-central-directory record takes at least 22 bytes at the end of a zip.
        // Removing 30 bytes destroys it, so the file is reported as not a zip archive.
        bytes.resize(bytes.size() - 30);
        ziptest::WriteBytes(strZip, bytes);
    }
    Put("Bad\xFFName - Song.cdg");
    // A link inside the tree that points back at the tree itself.
    fs::create_directory_symlink(Tree(), Tree("loop"));
    // Its folder is then set to mode 0, so an ordinary user cannot list it.
    Put("Locked/Hidden - Song.cdg");
    ::chmod(Tree("Locked").c_str(), 0);
    Put("Good - Two.cdg");
    AddTree();
    const ScanReport report = Scan();
    // Root ignores permission bits. It reads Locked, finds Hidden's track, and gets no skip for
    // the folder.
    const bool bRoot = ::geteuid() == 0;  // root reads every folder
    EXPECT_EQ(report.nTracksFound, bRoot ? 3 : 2) << ::testing::PrintToString(SkipReasons(report));
    EXPECT_EQ(report.nSkipped, bRoot ? 7 : 8) << ::testing::PrintToString(SkipReasons(report));
    // Every skip is counted, but the list keeps only the first kShownSkips.
    EXPECT_EQ(report.firstSkips.size(), std::min<size_t>(report.nSkipped, ScanReport::kShownSkips));
    const std::string strReasons = ::testing::PrintToString(SkipReasons(report));
    // Each reason only has to appear somewhere in the printed list. The bad name's reason is
    // matched without the name itself.
    for (const char* pszWhy :
         {"Empty - Track.cdg: the file is empty", "Not - Zip.zip: not a zip archive",
          "No - Track.zip: the archive holds no CD+G track",
          "Many - Entries.zip: the archive holds 10000 files",
          "Cut - Directory.zip: not a zip archive", "not valid UTF-8", "loop: a link leads back"}) {
        EXPECT_NE(strReasons.find(pszWhy), std::string::npos) << pszWhy << " in " << strReasons;
    }
    if (!bRoot) {
        EXPECT_NE(strReasons.find("Locked: the folder cannot be read"), std::string::npos)
            << strReasons;
    }
    // This file comes after all the bad inputs, so finding it shows the scan carried on past them.
    EXPECT_EQ(Tracks().count("Good - Two.cdg"), 1u);
}

// The first scan adds three tracks: the A pair, B and C. A second scan with nothing changed
// re-reads none of them.
TEST_F(LibraryScanTest, RescansReadOnlyWhatChangedAndNeverDelete) {
    Put("A - One.cdg");
    Put("A - One.mp3");
    Put("B - Two.cdg");
    Put("sub/C - Three.cdg");
    AddTree();
    ASSERT_EQ(Scan().nAdded, 3);
    ScanReport again = Scan();
    EXPECT_EQ(again.nAdded, 0);
    EXPECT_EQ(again.nUnchanged, 3);
    EXPECT_EQ(again.nNowMissing, 0);

    // A file grows, another loses its audio, one goes, one comes.
    Put("B - Two.cdg", 192);
    fs::remove(Tree("A - One.mp3"));
    fs::remove(Tree("sub/C - Three.cdg"));
    Put("D - Four.cdg");
    // B's size changed, A lost its audio and D is new, so three tracks are read and counted as
    // added. C is the one newly missing, and its row stays with kFileMissing.
    again = Scan();
    EXPECT_EQ(again.nAdded, 3);
    EXPECT_EQ(again.nUnchanged, 0);
    EXPECT_EQ(again.nNowMissing, 1);
    std::map<std::string, Row> rows = Tracks();
    ASSERT_EQ(rows.size(), 4u) << "the vanished file is kept";
    EXPECT_EQ(rows["A - One.cdg"].strKind, "cdg");
    EXPECT_EQ(rows["sub/C - Three.cdg"].nMissing, kFileMissing);
    EXPECT_EQ(rows["D - Four.cdg"].nMissing, kPresent);

    // Back as it was: present again, not added twice.
    Put("sub/C - Three.cdg");
    // C returns to the same row instead of gaining a second one. track_words also keeps exactly
    // one row per track, four in all.
    again = Scan();
    rows = Tracks();
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows["sub/C - Three.cdg"].nMissing, kPresent);
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM track_words"), "4");
}

// Only "drive" is registered. Renaming it makes the whole folder disappear, so both tracks become
// kFolderMissing rather than kFileMissing and the folder is listed in missingFolders.
TEST_F(LibraryScanTest, FolderThatIsNotThereKeepsItsTracksUntilItReturns) {
    Put("drive/A - One.cdg");
    Put("drive/B - Two.cdg");
    std::string strError;
    ASSERT_TRUE(AddFolder(*m_pLibrary, Tree("drive"), strError)) << strError;
    ASSERT_EQ(Scan().nTracksFound, 2);
    fs::rename(Tree("drive"), Tree("unplugged"));
    ScanReport report = Scan();
    ASSERT_EQ(report.missingFolders.size(), 1u);
    EXPECT_EQ(report.missingFolders[0], Tree("drive"));
    EXPECT_EQ(report.nNowMissing, 2);
    std::map<std::string, Row> rows = Tracks();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows["drive/A - One.cdg"].nMissing, kFolderMissing);
    EXPECT_EQ(CountLibrary(*m_pLibrary).nMissingFolders, 1);
    // Scanned again while away: still kept.
    EXPECT_EQ(Scan().nNowMissing, 0);
    EXPECT_EQ(Tracks().size(), 2u);
    fs::rename(Tree("unplugged"), Tree("drive"));
    report = Scan();
    EXPECT_TRUE(report.missingFolders.empty());
    // Once the folder is back, the files have their old sizes, so both tracks count as unchanged
    // and present again.
    EXPECT_EQ(report.nUnchanged, 2);
    for (const auto& [strPath, row] : Tracks()) {
        EXPECT_EQ(row.nMissing, kPresent) << strPath;
    }
    EXPECT_EQ(CountLibrary(*m_pLibrary).nMissingFolders, 0);
}

// By default the first part of "Waterloo - ABBA" is taken as the artist. After the setting
// changes, the next scan re-reads the track and counts it as added. A third scan reads nothing,
// because the pattern has not changed since.
TEST_F(LibraryScanTest, ChangedPatternRenamesEveryTrackAtTheNextScan) {
    Put("Waterloo - ABBA.cdg");
    AddTree();
    Scan();
    EXPECT_EQ(Tracks()["Waterloo - ABBA.cdg"].strArtist, "Waterloo");
    m_pLibrary->SetSetting(kNamePatternSetting, "title-artist");
    EXPECT_EQ(Scan().nAdded, 1);
    EXPECT_EQ(Tracks()["Waterloo - ABBA.cdg"].strArtist, "ABBA");
    EXPECT_EQ(Tracks()["Waterloo - ABBA.cdg"].strTitle, "Waterloo");
    EXPECT_EQ(Scan().nAdded, 0);
}

// An ID3v2.3 tag with artist and title in ISO 8859-1, then a few bytes of no audio.
std::vector<uint8_t> Id3Tag(const std::string& strArtist, const std::string& strTitle) {
    // Each frame is a 4-byte ID, a 4-byte size, two flag bytes, an encoding byte 0 for ISO 8859-1,
    // and then the text.
    std::vector<uint8_t> frames;
    for (const auto& [pszId, strText] :
         {std::pair{"TPE1", strArtist}, std::pair{"TIT2", strTitle}}) {
        // The frame size counts the encoding byte as well as the text.
        const uint32_t nSize = static_cast<uint32_t>(strText.size() + 1);
        frames.insert(frames.end(), pszId, pszId + 4);
        // In ID3v2.3 the frame size is a plain big-endian 32-bit number.
        for (int nShift : {24, 16, 8, 0}) {
            frames.push_back(static_cast<uint8_t>(nSize >> nShift));
        }
        frames.insert(frames.end(), {0, 0, 0});
        frames.insert(frames.end(), strText.begin(), strText.end());
    }
    // The header is "ID3", version 3.0, with no flags.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    const uint32_t nSize = static_cast<uint32_t>(frames.size());
    // The tag size is syncsafe: seven bits per byte with the top bit clear. With "Tagged" and
    // "Other", the frames are 17 + 16 = 33 bytes, which gives 0, 0, 0, 33.
    for (int nShift : {21, 14, 7, 0}) {
        tag.push_back(static_cast<uint8_t>((nSize >> nShift) & 0x7F));
    }
    tag.insert(tag.end(), frames.begin(), frames.end());
    // The 64 zero bytes come after the tag and are not counted in its size.
    tag.resize(tag.size() + 64, 0);
    return tag;
}

// "track01" has no separator, so the tags of its .mp3 supply the names, and the ISO 8859-1 é is
// expected back as UTF-8. For "Named - Song" the file name wins over its tags. With no audio file
// at all, the title falls back to the bare name.
TEST_F(LibraryScanTest, TagsNameATrackWhoseFileNameSaysNothing) {
    Put("track01.cdg");
    ziptest::WriteBytes(Tree("track01.mp3"), Id3Tag("Beyonc\xE9", "Halo"));
    Put("Named - Song.cdg");
    ziptest::WriteBytes(Tree("Named - Song.mp3"), Id3Tag("Tagged", "Other"));
    Put("untagged.cdg");
    AddTree();
    Scan();
    std::map<std::string, Row> rows = Tracks();
    EXPECT_EQ(rows["track01.cdg"].strArtist, "Beyonc\xC3\xA9");
    EXPECT_EQ(rows["track01.cdg"].strTitle, "Halo");
    EXPECT_EQ(rows["Named - Song.cdg"].strArtist, "Named") << "the name comes first";
    EXPECT_EQ(rows["untagged.cdg"].strTitle, "untagged");
}

// 20 folders of 100 names give 2000 .cdg files, each with an empty .mp3 beside it. The two threads
// scan the same database file at the same time.
TEST_F(LibraryScanTest, TwoScannersAtOnceBothFinishWithNothingDoubled) {
    for (int nFolder = 0; nFolder < 20; ++nFolder) {
        for (int nTrack = 0; nTrack < 100; ++nTrack) {
            const std::string strName = "f" + std::to_string(nFolder) + "/Artist " +
                                        std::to_string(nTrack) + " - Song " +
                                        std::to_string(nFolder);
            Put(strName + ".cdg", 24);
            Put(strName + ".mp3", 0);
        }
    }
    AddTree();
    ScanReport reports[2];
    std::string errors[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop variable changes. A SqliteError is stored rather
        // than let out of the thread, where it would call std::terminate. The ASSERT inside
        // returns only from the lambda.
        threads.emplace_back([&, i] {
            try {
                OpenResult opened = CLibraryDb::Open(DbPath());
                ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
                reports[i] = CLibraryScanner(*opened.pLibrary).ScanAll();
            } catch (const SqliteError& error) {
                errors[i] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errors[i], "") << i;
        EXPECT_EQ(reports[i].nTracksFound, 2000) << i;
        EXPECT_EQ(reports[i].nNowMissing, 0) << i;
    }
    // The checks together require one row per path, no track marked missing, every track in the
    // word index, and an intact database file.
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM tracks"), "2000");
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(DISTINCT path) FROM tracks"), "2000");
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM tracks WHERE missing != 0"), "0");
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM track_words WHERE track_words MATCH 'song'"),
              "2000");
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA integrity_check"), "ok");
}

// Cancel is set before ScanAll starts, so the scan stops at once. Because f49 was deleted from
// disk, a count of 50 still present shows that a cancelled scan marks no unseen track missing.
TEST_F(LibraryScanTest, CancelledScanKeepsWhatItFoundAndMarksNothingMissing) {
    for (int i = 0; i < 50; ++i) {
        Put("f" + std::to_string(i) + "/A - " + std::to_string(i) + ".cdg");
    }
    AddTree();
    Scan();
    fs::remove_all(Tree("f49"));
    std::atomic<bool> bCancel{false};
    CLibraryScanner scanner(*m_pLibrary);
    scanner.SetCancel(&bCancel);
    bCancel = true;
    const ScanReport report = scanner.ScanAll();
    EXPECT_TRUE(report.bCancelled);
    EXPECT_EQ(report.nNowMissing, 0);
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM tracks WHERE missing = 0"), "50");
}

}  // namespace
}  // namespace library
