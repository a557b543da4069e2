// The night's controller, case by case: a night written as steps, then the songs the player
// was told to load (with their keys), the history and where the controller stands. Steps:
// "+A" signs A up, "A:a1" queues a1 for A ("A:a1@2" in key +2), "gone a1" takes its file
// away, "auto" turns auto-play on, "changed" says the queues changed, "tick N" lets N ms
// pass, "now", "hold", "resume", "stop", "end" (the playing track ends), "end-old" (the
// track before it reports its end late), "fail" (the player cannot open the next song),
// "skip" (the host agrees to pass over the missing song), "lock"/"unlock" (another program
// holds the database), "restart" (the program ends and comes back).
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/NightController.h"
#include "library/Sqlite.h"
#include "tests/host/RotationFixture.h"

namespace host {
namespace {

// One scripted night and what it must leave behind. The test runs every step in order, then
// compares each expected field with what the fixture collected, so an empty string means no Load
// was ever carried out or no history row exists.
struct NightCase {
    const char* pszName;
    std::vector<std::string> steps;
    const char* pszLoaded;   // every Load, "song@key" apart by spaces
    const char* pszHistory;  // "song:outcome" (open while being sung)
    ENightPhase phase;
    // Both counts default to zero, so only the cases that lock the database or remove a file set
    // them.
    int nProblems = 0;  // Problem actions seen
    int nAsked = 0;     // Missing actions seen
};

// Gives GoogleTest a readable form of a case, so failure output shows its name.
std::ostream& operator<<(std::ostream& out, const NightCase& night) {
    return out << night.pszName;
}

// Three singers with two songs each. Keys after "@" give a1 +1, b1 -2 and c2 +3; the other songs
// have no key and appear as "@0" in the loads. A full night therefore loads a1 b1 c1 a2 b2 c2 with
// those keys.
const std::vector<std::string> kThreeSingers = {"+A",      "+B",   "+C",   "A:a1@1", "A:a2",
                                                "B:b1@-2", "B:b2", "C:c1", "C:c2@3"};

// Takes the steps by value, so the shared kThreeSingers stays as it is and each case appends its
// own steps to a copy.
std::vector<std::string> With(std::vector<std::string> steps,
                              const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// The countdown is the 1000 ms that m_settings starts with. So in the first case each "tick 1000"
// after an "end" starts the next song, while "tick 999" in the second case leaves the controller
// in Countdown with nothing loaded.
const NightCase kNightCases[] = {
    {"AutoPlayGoesThroughTheNightInOrderWithKeys",
     With(kThreeSingers,
          {"auto", "changed", "tick 1000", "end", "tick 1000", "end", "tick 1000", "end",
           "tick 1000", "end", "tick 1000", "end", "tick 1000", "end", "tick 1000"}),
     "a1@1 b1@-2 c1@0 a2@0 b2@0 c2@3", "a1:sung b1:sung c1:sung a2:sung b2:sung c2:sung",
     ENightPhase::Idle},
    {"CountdownNotRunOutStartsNothing", With(kThreeSingers, {"auto", "changed", "tick 999"}), "",
     "", ENightPhase::Countdown},
    {"StartNowTwiceStartsOnce", With(kThreeSingers, {"now", "now", "tick 5000", "now"}), "a1@1",
     "a1:open", ENightPhase::Playing},
    {"EndReportedTwiceEndsOnce", With(kThreeSingers, {"now", "end", "end", "end"}), "a1@1",
     "a1:sung", ENightPhase::Countdown},
    {"LateEndOfTheTrackBeforeIsIgnored", With(kThreeSingers, {"now", "end", "now", "end-old"}),
     "a1@1 b1@-2", "a1:sung b1:open", ENightPhase::Playing},
    {"EndThenStartNowAtOnceNeitherRepeatsNorSkips",
     With(kThreeSingers, {"auto", "now", "end", "now", "tick 1000", "end", "now"}),
     "a1@1 b1@-2 c1@0", "a1:sung b1:sung c1:open", ENightPhase::Playing},
    {"HostStopHoldsTheCountdown", With(kThreeSingers, {"auto", "now", "stop", "tick 5000", "stop"}),
     "a1@1", "a1:stopped", ENightPhase::Held},
    {"HoldAndResume",
     With(kThreeSingers, {"auto", "changed", "tick 400", "hold", "tick 5000", "resume", "tick 599",
                          "hold", "resume", "tick 1"}),
     "a1@1", "a1:open", ENightPhase::Playing},
    {"WithoutAutoPlayTheHostStarts", With(kThreeSingers, {"changed", "tick 5000", "end", "now"}),
     "a1@1", "a1:open", ENightPhase::Playing},
    {"ChangedStartsTheCountdownOnlyWhenIdle",
     {"auto", "changed", "+A", "A:a1", "changed", "tick 500", "changed", "tick 500"},
     "a1@0",
     "a1:open",
     ENightPhase::Playing},
    {"NobodyToSingStaysIdle",
     {"+A", "auto", "changed", "now", "tick 5000"},
     "",
     "",
     ENightPhase::Idle},
    {"MissingFileIsAskedAboutAndNotPlayed",
     With(kThreeSingers, {"gone a1", "auto", "changed", "tick 1000", "tick 5000"}), "", "",
     ENightPhase::Held, 0, 1},
    {"MissingFileSkippedWhenTheHostAgrees", With(kThreeSingers, {"gone a1", "now", "skip", "now"}),
     "a2@0", "a1:skipped a2:open", ENightPhase::Playing, 0, 1},
    {"PlayerCannotOpenTheSong", With(kThreeSingers, {"auto", "fail", "now", "tick 5000", "now"}),
     "a1@1 b1@-2", "a1:skipped b1:open", ENightPhase::Playing},
    {"BusyDatabaseAtTheEndIsRetried",
     With(kThreeSingers, {"now", "lock", "end", "tick 100", "now", "unlock", "tick 100", "now"}),
     "a1@1 b1@-2", "a1:sung b1:open", ENightPhase::Playing, 3},
    {"BusyDatabaseAtTheStartIsRetriedByAutoPlay",
     With(kThreeSingers,
          {"auto", "changed", "lock", "tick 1000", "tick 100", "unlock", "tick 100"}),
     "a1@1", "a1:open", ENightPhase::Playing, 2},
    {"SongBeingSungWhenTheProgramEndedIsOfferedAgain",
     With(kThreeSingers, {"auto", "now", "restart", "tick 5000", "now", "end"}), "a1@1 a1@1",
     "a1:sung", ENightPhase::Countdown},
};

// Runs a case against a CNightController over the fixture's rotation and plays the host window's
// part: it records each load, returns a serial or a failure, and counts problems and missing-file
// questions.
class NightControllerTest : public RotationFixture,
                            public ::testing::WithParamInterface<NightCase> {
protected:
    // Each song name stands for "<name>.cdg" in the tree. SongOf reverses this by searching
    // m_songs; a path of no queued song gives "?", which fails the expected strings.
    std::string PathOf(const std::string& strSong) const { return Tree(strSong + ".cdg"); }
    std::string SongOf(const std::string& strPath) const {
        for (const auto& [strSong, nId] : m_songs) {
            if (PathOf(strSong) == strPath) {
                return strSong;
            }
        }
        return "?";
    }

    // The callback tells the controller whether a song's file is present. A path counts as present
    // unless a "gone" step named its song, so the file never has to exist on disk. A restart calls
    // this again, so the controller is built over whatever m_pRotation holds at that point.
    void MakeController() {
        m_pController = std::make_unique<CNightController>(
            *m_pRotation, m_settings,
            [this](const std::string& strPath) { return m_gone.count(SongOf(strPath)) == 0; });
    }

    // Carries out what the controller said, as the host window does.
    void Carry(const NightAction& action) {
        switch (action.kind) {
            case NightAction::EKind::Load: {
                // Recorded before Loaded is reported, so m_loaded lists Load actions in the order
                // the controller issued them.
                m_loaded.push_back(SongOf(action.performance.strPath) + "@" +
                                   std::to_string(action.performance.nKey));
                // An empty serial means the player could not open the song. m_bFail affects only
                // the next Load and is cleared either way. Serials count up from 1, so "end" names
                // the latest load and "end-old" names the one before it.
                std::optional<uint64_t> nSerial;
                if (!m_bFail) {
                    nSerial = ++m_nSerial;
                }
                m_bFail = false;
                m_pController->Loaded(action.performance.nId, nSerial, m_nClock);
                break;
            }
            // Keeps the id so that a later "skip" step can name the song; only the most recent
            // question is kept.
            case NightAction::EKind::Missing:
                ++m_nAsked;
                m_nMissingSong = action.turn->song.nId;
                break;
            // Every problem these cases trigger comes from a "lock" step, so each one must be
            // marked busy and its text must mention another program.
            case NightAction::EKind::Problem:
                ++m_nProblems;
                EXPECT_TRUE(action.bBusy) << action.strProblem;
                EXPECT_NE(action.strProblem.find("another program"), std::string::npos);
                break;
            case NightAction::EKind::None:
                break;
        }
    }

    // The verb is the first word. A "+" prefix is checked first, then any colon (a queue step),
    // then the fixed words.
    void Step(const std::string& strStep) {
        std::istringstream in(strStep);
        std::string strVerb;
        in >> strVerb;
        if (strVerb[0] == '+') {
            m_singers[strVerb.substr(1)] = m_pRotation->AddSinger(strVerb.substr(1));
        } else if (const auto nColon = strVerb.find(':'); nColon != std::string::npos) {
            std::string strSong = strVerb.substr(nColon + 1);
            SongRequest request;
            // For example, "b1@-2" sets nKey to -2 and trims the name to "b1". Without "@" the
            // request keeps its default key, which appears as "@0" in the expected loads.
            if (const auto nAt = strSong.find('@'); nAt != std::string::npos) {
                request.nKey = std::stoi(strSong.substr(nAt + 1));
                strSong.resize(nAt);
            }
            request.strPath = PathOf(strSong);
            // at() throws if the singer was never signed up with a "+" step.
            m_songs[strSong] =
                m_pRotation->AddSong(m_singers.at(strVerb.substr(0, nColon)), request);
        } else if (strVerb == "gone") {
            std::string strSong;
            in >> strSong;
            m_gone.insert(strSong);
        } else if (strVerb == "auto") {
            m_settings.bAutoPlay = true;
            m_pController->SetSettings(m_settings, m_nClock);
        } else if (strVerb == "changed") {
            Carry(m_pController->QueueChanged(m_nClock));
        } else if (strVerb == "tick") {
            int64_t nMs = 0;
            in >> nMs;
            m_nClock += nMs;
            Carry(m_pController->Tick(m_nClock));
        } else if (strVerb == "now") {
            Carry(m_pController->StartNow(m_nClock));
        } else if (strVerb == "hold") {
            m_pController->Hold(m_nClock);
        } else if (strVerb == "resume") {
            m_pController->Resume(m_nClock);
        } else if (strVerb == "stop") {
            Carry(m_pController->StopSong(m_nClock));
        } else if (strVerb == "end") {
            Carry(m_pController->TrackEnded(m_nSerial, m_nClock));
        } else if (strVerb == "end-old") {
            Carry(m_pController->TrackEnded(m_nSerial - 1, m_nClock));
        } else if (strVerb == "fail") {
            m_bFail = true;
        } else if (strVerb == "skip") {
            Carry(m_pController->SkipMissing(m_nMissingSong, m_nClock));
        } else if (strVerb == "lock") {
            // A second connection on the same file takes the write lock with BEGIN IMMEDIATE and
            // holds it until "unlock" commits. The test's rotation has a 50 ms busy timeout, so
            // its writes give up and report a Problem, and the later "tick 100" and "now" steps
            // retry.
            m_pOther = std::make_unique<library::CSqlite>(DbPath(), false);
            m_pOther->Exec("BEGIN IMMEDIATE");
        } else if (strVerb == "unlock") {
            m_pOther->Exec("COMMIT");
            m_pOther.reset();
        } else if (strVerb == "restart") {
            // The controller goes before the rotation it was built on. The new rotation reads the
            // same file, so a song left open is offered again; that is why the restart case loads
            // a1 twice.
            m_pController.reset();
            m_pRotation = OpenAgain(50);
            MakeController();
        } else {
            FAIL() << "unknown step " << strStep;
        }
    }

    // A performance without an outcome is still being sung and is written as "open".
    std::string History() {
        std::string strText;
        for (const Performance& performance : m_pRotation->History()) {
            strText += (strText.empty() ? "" : " ") + SongOf(performance.strPath) + ":" +
                       (performance.outcome ? OutcomeText(*performance.outcome) : "open");
        }
        return strText;
    }

    // The countdown starts at 1000 ms, and bAutoPlay stays false until an "auto" step sets it.
    NightSettings m_settings{1000, false};
    std::unique_ptr<CNightController> m_pController;
    std::unique_ptr<library::CSqlite> m_pOther;
    std::map<std::string, int64_t> m_singers;
    std::map<std::string, int64_t> m_songs;
    std::set<std::string> m_gone;
    std::vector<std::string> m_loaded;
    // The test's own millisecond clock. Only "tick" moves it, and every controller call is given
    // it.
    int64_t m_nClock = 0;
    // The serial of the last successful load, or 0 before any.
    uint64_t m_nSerial = 0;
    bool m_bFail = false;
    int64_t m_nMissingSong = 0;
    int m_nProblems = 0;
    int m_nAsked = 0;
};

std::string Joined(const std::vector<std::string>& items) {
    std::string strText;
    for (const std::string& strItem : items) {
        strText += (strText.empty() ? "" : " ") + strItem;
    }
    return strText;
}

TEST_P(NightControllerTest, Night) {
    const NightCase& night = GetParam();
    // The rotation is reopened with a 50 ms busy timeout instead of the fixture's default, so a
    // locked database fails quickly. SCOPED_TRACE tags any failure with the step that caused it.
    m_pRotation = OpenAgain(50);
    MakeController();
    for (const std::string& strStep : night.steps) {
        SCOPED_TRACE(strStep);
        Step(strStep);
    }
    EXPECT_EQ(Joined(m_loaded), night.pszLoaded);
    EXPECT_EQ(History(), night.pszHistory);
    EXPECT_EQ(m_pController->Phase(), night.phase);
    EXPECT_EQ(m_nProblems, night.nProblems);
    EXPECT_EQ(m_nAsked, night.nAsked);
}

// Each case's name becomes the test name, so the names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, NightControllerTest, ::testing::ValuesIn(kNightCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

class NightCountdownTest : public RotationFixture {};

// Worked through: a 10000 ms countdown starts at 0, leaving 7500 at 2500. Held from 2500 to 9000,
// it stays at 7500. After the resume at 9000, another 1000 ms pass by 10000, leaving 6500.
TEST_F(NightCountdownTest, RemainingTimeFollowsTheClockAndTheHold) {
    m_pRotation->AddSong(m_pRotation->AddSinger("Ann"), SongRequest{{}, Tree("x.cdg"), 0});
    CNightController controller(*m_pRotation, NightSettings{10000, false},
                                [](const std::string&) { return true; });
    controller.QueueChanged(0);
    EXPECT_EQ(controller.RemainingMs(2500), 7500);
    controller.Hold(2500);
    EXPECT_EQ(controller.RemainingMs(9000), 7500);
    controller.Resume(9000);
    EXPECT_EQ(controller.RemainingMs(10000), 6500);
    // A shorter countdown set meanwhile cuts what is left; a longer one does not add to it.
    controller.SetSettings(NightSettings{2000, false}, 10000);
    EXPECT_EQ(controller.RemainingMs(10000), 2000);
    controller.SetSettings(NightSettings{60000, false}, 10000);
    EXPECT_EQ(controller.RemainingMs(10000), 2000);
    // With 2000 ms left at 10000, the countdown ran out long before 30000 and reads 0.
    EXPECT_EQ(controller.RemainingMs(30000), 0);
}

}  // namespace
}  // namespace host
