// quillet-library as a user runs it: usage errors, the commands' output, a damaged library
// started over only with the flag, two scans at once and a scan killed in its middle.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "library/LibraryDb.h"
#include "tests/library/LibraryFixture.h"
#include "tests/player/archive/ZipBuilder.h"
#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

namespace library {
namespace {

class LibraryCommandLine : public LibraryFixture {
protected:
    // Every run gets "--db" and the fixture's path in front, so all runs share one library. Args
    // are taken by value, so the caller's vector is unchanged.
    ProgramRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", DbPath()});
        return RunProgram(QUILLET_LIBRARY, args, m_dir);
    }
    // A tree of nFolders folders of nTracks .cdg files with their audio.
    void MakeTree(int nFolders, int nTracks) {
        for (int nFolder = 0; nFolder < nFolders; ++nFolder) {
            for (int nTrack = 0; nTrack < nTracks; ++nTrack) {
                const std::string strName = "f" + std::to_string(nFolder) + "/Artist" +
                                            std::to_string(nTrack) + " - Title" +
                                            std::to_string(nFolder);
                Put(strName + ".cdg", 24);
                Put(strName + ".mp3", 0);
            }
        }
    }
};

struct UsageCase {
    std::vector<std::string> args;
    const char* pszError;
};

TEST_F(LibraryCommandLine, UsageErrorsNameTheProblem) {
    // Each case is the arguments and a piece of the error. Every case must exit 2 and point to
    // --help.
    const UsageCase cases[] = {
        {{}, "no command given"},
        {{"dance"}, "unknown command: dance"},
        {{"add"}, "add needs at least one folder"},
        {{"remove"}, "remove needs one folder"},
        {{"scan", "x"}, "too many arguments: x"},
        {{"search"}, "search needs words"},
        {{"search", "--limit", "0", "x"}, "--limit needs"},
        {{"--frobnicate", "stats"}, "--frobnicate"},
    };
    for (const UsageCase& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.nExit, 2) << c.pszError;
        EXPECT_NE(run.err.find(c.pszError), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("quillet-library --help"), std::string::npos) << run.err;
    }
    const ProgramRun help = RunProgram(QUILLET_LIBRARY, {"--help"}, m_dir);
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.out.find("search WORDS..."), std::string::npos);
    // A usage error must not create the library file.
    EXPECT_FALSE(fs::exists(DbPath())) << "no library made for a usage error";
}

TEST_F(LibraryCommandLine, AddScanSearchStatsAndRemove) {
    Put("songs/Beyonc\xC3\xA9 - Halo.cdg");
    Put("songs/Beyonc\xC3\xA9 - Halo.mp3");
    Put("songs/Queen - Killer Queen.cdg");
    Put("songs/Empty - Track.cdg", 0);
    // One good folder and one missing folder: the run exits 1 but still adds the good one.
    ProgramRun run = Run({"add", Tree("songs"), Tree("none")});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.out.find("added " + Tree("songs")), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(Tree("none") + " is not a folder"), std::string::npos) << run.err;
    run = Run({"scan"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    // Halo and Killer Queen count. The empty .cdg is reported on stderr and not counted.
    EXPECT_NE(run.out.find("2 tracks"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Empty - Track.cdg: the file is empty"), std::string::npos) << run.err;
    // "beyonce" must find "Beyoncé". The line is artist, title, the kinds found, and the path,
    // split by tabs.
    run = Run({"search", "beyonce", "hal"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(run.out,
              "Beyonc\xC3\xA9\tHalo\tcdg+mp3\t" + Tree("songs") + "/Beyonc\xC3\xA9 - Halo.cdg\n");
    // "--" ends the options, so "-e" is searched as a word.
    run = Run({"search", "--limit", "1", "--", "-e"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    run = Run({"stats"});
    EXPECT_EQ(run.out, "tracks\t2\nmissing\t0\nfolders\t1\nmissing folders\t0\n");
    fs::remove(Tree("songs/Queen - Killer Queen.cdg"));
    Run({"scan"});
    // The deleted track stays in the count of 2 but is marked missing after the scan.
    EXPECT_EQ(Run({"stats"}).out, "tracks\t2\nmissing\t1\nfolders\t1\nmissing folders\t0\n");
    run = Run({"remove", Tree("songs")});
    EXPECT_EQ(run.nExit, 0) << run.err;
    EXPECT_EQ(Run({"stats"}).out, "tracks\t0\nmissing\t0\nfolders\t0\nmissing folders\t0\n");
    // Removing a folder that is no longer in the library exits 1.
    EXPECT_EQ(Run({"remove", Tree("songs")}).nExit, 1);
}

TEST_F(LibraryCommandLine, PatternSettingIsCheckedAndApplied) {
    Put("songs/Waterloo - ABBA.cdg");
    Run({"add", Tree("songs")});
    EXPECT_EQ(Run({"pattern"}).out, "auto\n");
    ProgramRun run = Run({"pattern", "{artist} - {name}"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.err.find("unknown field {name}"), std::string::npos) << run.err;
    EXPECT_EQ(Run({"pattern", "title-artist"}).nExit, 0);
    Run({"scan"});
    // With "title-artist", "Waterloo - ABBA" gives artist ABBA and title Waterloo. The first 14
    // characters are "ABBA", a tab, "Waterloo" and a tab (4 + 1 + 8 + 1).
    EXPECT_EQ(Run({"search", "abba"}).out.substr(0, 14), "ABBA\tWaterloo\t");
}

TEST_F(LibraryCommandLine, DamagedLibraryStartsOverOnlyWithTheFlag) {
    fs::create_directories(fs::path(DbPath()).parent_path());
    const std::vector<uint8_t> garbage = ziptest::Pattern(4096, 9);
    ziptest::WriteBytes(DbPath(), garbage);
    ProgramRun run = Run({"stats"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--start-over"), std::string::npos) << run.err;
    // Without the flag, the damaged file is left byte for byte.
    EXPECT_EQ(ziptest::ReadBytes(DbPath()), garbage);
    run = Run({"--start-over", "stats"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    // With --start-over, the old file is kept under its name plus ".damaged-" and a fresh, empty
    // library is made.
    EXPECT_NE(run.err.find("kept as " + DbPath() + ".damaged-"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.substr(0, 9), "tracks\t0\n");
}

TEST_F(LibraryCommandLine, TwoScansAtOnceBothFinishWithNothingDoubled) {
    // 30 folders of 100 tracks give 3000 tracks for both scans, which run at the same time.
    MakeTree(30, 100);
    ASSERT_EQ(Run({"add", Tree()}).nExit, 0);
    CRunningProgram first(QUILLET_LIBRARY, {"--db", DbPath(), "scan"}, m_dir);
    CRunningProgram second(QUILLET_LIBRARY, {"--db", DbPath(), "scan"}, m_dir);
    const ProgramRun one = first.Wait();
    const ProgramRun two = second.Wait();
    EXPECT_EQ(one.nExit, 0) << one.err;
    EXPECT_EQ(two.nExit, 0) << two.err;
    EXPECT_NE(one.out.find("3000 tracks"), std::string::npos) << one.out;
    EXPECT_NE(two.out.find("3000 tracks"), std::string::npos) << two.out;
    // Equal distinct and total path counts of 3000 show that neither scan inserted a track twice.
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(DISTINCT path) || ' ' || count(*) FROM tracks"),
              "3000 3000");
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA integrity_check"), "ok");
}

TEST_F(LibraryCommandLine, ScanKilledInItsMiddleLeavesAnIntactLibrary) {
    // 40 folders of 100 give 4000 tracks.
    MakeTree(40, 100);
    ASSERT_EQ(Run({"add", Tree()}).nExit, 0);
    // Killed at different moments of the scan; wherever it stops, the file holds.
    for (const int nMilliseconds : {20, 80, 200}) {
        CRunningProgram scan(QUILLET_LIBRARY, {"--db", DbPath(), "scan"}, m_dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
        // SIGKILL leaves the scan no chance to clean up, so the database file alone must stay
        // consistent.
        scan.Signal(SIGKILL);
        scan.Wait();
        EXPECT_EQ(QueryOne(DbPath(), "PRAGMA integrity_check"), "ok") << nMilliseconds;
    }
    const ProgramRun run = Run({"scan"});
    EXPECT_EQ(run.nExit, 0) << run.err;
    EXPECT_NE(run.out.find("4000 tracks"), std::string::npos) << run.out;
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM tracks WHERE missing = 0"), "4000");
    // Each of the 40 folders holds one "Artist0" track, so the full-text table must match 40 rows.
    EXPECT_EQ(
        QueryOne(DbPath(), "SELECT count(*) FROM track_words WHERE track_words MATCH 'artist0'"),
        "40");
}

TEST_F(LibraryCommandLine, InterruptedScanStopsKeepingWhatItFound) {
    MakeTree(40, 100);
    ASSERT_EQ(Run({"add", Tree()}).nExit, 0);
    CRunningProgram scan(QUILLET_LIBRARY, {"--db", DbPath(), "scan"}, m_dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    scan.Signal(SIGINT);
    const ProgramRun run = scan.Wait();
    // Either it stopped between two folders, or it had finished already.
    if (run.nExit != 0) {
        // 128 + SIGINT is the exit status for a scan stopped by the signal.
        EXPECT_EQ(run.nExit, 128 + SIGINT) << run.err;
        EXPECT_NE(run.err.find("the scan was stopped"), std::string::npos) << run.err;
    }
    // An interrupted scan marks no track missing, even among the folders it never reached.
    EXPECT_EQ(QueryOne(DbPath(), "SELECT count(*) FROM tracks WHERE missing != 0"), "0");
    EXPECT_EQ(QueryOne(DbPath(), "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace library
