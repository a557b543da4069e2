// The fair rotation, case by case: a night written as steps, then the turns to come and
// the songs sung. Steps: "+A" signs A up, "A:a1" queues a1 for A, "sing" starts and ends
// the next song, "start" and "end" do one half each, "away A", "back A", "next A",
// "move A 2", "remove A", "drop a1" (a song out of its queue), "first a3" (to the front
// of its queue).
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/RotationFixture.h"

namespace host {
namespace {

// After the steps, pszTurns is compared with NextTurns(8), and its first entry with NextUp. An
// empty pszTurns means nobody can sing.
struct PolicyCase {
    const char* pszName;
    std::vector<std::string> steps;
    const char* pszTurns;    // NextTurns(8), "singer:song" apart by spaces
    const char* pszHistory;  // every song started, in order
};

// Example: in NewSingerGoesToTheEndOfTheRound, A sings a1 and then D signs up. D joins the round
// still in progress after C, so the turns read B C D and then A's second song.
const PolicyCase kPolicyCases[] = {
    {"OneSongPerSingerPerRound",
     {"+A", "+B", "A:a1", "A:a2", "A:a3", "B:b1"},
     "A:a1 B:b1 A:a2 A:a3",
     ""},
    {"NewSingerGoesToTheEndOfTheRound",
     {"+A", "+B", "+C", "A:a1", "A:a2", "B:b1", "C:c1", "sing", "+D", "D:d1"},
     "B:b1 C:c1 D:d1 A:a2",
     "A:a1"},
    {"NewSingerAfterARoundEndedSingsInTheNextRound",
     {"+A", "+B", "A:a1", "A:a2", "B:b1", "B:b2", "sing", "sing", "+C", "C:c1"},
     "A:a2 B:b2 C:c1",
     "A:a1 B:b1"},
    {"AwaySingerIsSkipped", {"+A", "+B", "+C", "A:a1", "B:b1", "C:c1", "away B"}, "A:a1 C:c1", ""},
    {"AwaySingerBackBeforeTheirTurnKeepsIt",
     {"+A", "+B", "+C", "A:a1", "B:b1", "B:b2", "C:c1", "away B", "sing", "back B"},
     "B:b1 C:c1 B:b2",
     "A:a1"},
    {"AwaySingerPassedByKeepsTheirPlaceNextRound",
     {"+A", "+B", "+C", "A:a1", "A:a2", "B:b1", "C:c1", "C:c2", "away B", "sing", "sing", "back B"},
     "A:a2 B:b1 C:c2",
     "A:a1 C:c1"},
    {"MoveToNext", {"+A", "+B", "+C", "A:a1", "B:b1", "C:c1", "next C"}, "C:c1 A:a1 B:b1", ""},
    {"MoveToNextSomeoneWhoSangThisRound",
     {"+A", "+B", "+C", "A:a1", "A:a2", "B:b1", "C:c1", "sing", "next A"},
     "A:a2 B:b1 C:c1",
     "A:a1"},
    {"MoveToNextWhenTheRoundIsOver",
     {"+A", "+B", "A:a1", "A:a2", "B:b1", "B:b2", "sing", "sing", "next B"},
     "B:b2 A:a2",
     "A:a1 B:b1"},
    {"RemovingTheSingerWhoIsUp",
     {"+A", "+B", "+C", "A:a1", "B:b1", "C:c1", "sing", "remove B", "A:a2"},
     "C:c1 A:a2",
     "A:a1"},
    {"RemovingTheLastSingerOfTheRoundStartsTheNext",
     {"+A", "+B", "A:a1", "A:a2", "B:b1", "sing", "remove B"},
     "A:a2",
     "A:a1"},
    {"DraggedAboveTheMarkerWaitsForTheNextRound",
     {"+A", "+B", "+C", "A:a1", "A:a2", "B:b1", "C:c1", "C:c2", "sing", "move C 0"},
     "B:b1 C:c1 A:a2 C:c2",
     "A:a1"},
    {"DraggingTheSingerWhoIsUpDown",
     {"+A", "+B", "+C", "A:a1", "B:b1", "C:c1", "sing", "move B 2"},
     "C:c1 B:b1",
     "A:a1"},
    {"SingersWithoutSongsArePassed",
     {"+A", "+B", "+C", "C:c1", "sing", "A:a1", "B:b1"},
     "A:a1 B:b1",
     "C:c1"},
    {"NobodyCanSing", {"+A", "+B", "A:a1", "away A"}, "", ""},
    {"QueueOrder", {"+A", "A:a1", "A:a2", "A:a3", "first a3", "drop a1"}, "A:a3 A:a2", ""},
    {"StartingTwiceStartsOnce",
     {"+A", "+B", "A:a1", "B:b1", "start", "start", "end", "end"},
     "B:b1",
     "A:a1"},
    {"TheSongBeingSungIsOutOfTheQueue", {"+A", "+B", "A:a1", "B:b1", "start"}, "B:b1", "A:a1"},
    {"StartingWithNobodyToSing", {"+A", "start", "A:a1"}, "A:a1", ""},
};

// Named in failure messages rather than dumped as bytes.
void PrintTo(const PolicyCase& policyCase, std::ostream* pOut) {
    *pOut << policyCase.pszName;
}

// Builds a night from the case's steps on the fixture's rotation, then reads the turns and history
// back as "singer:song" text.
class RotationPolicyTest : public RotationFixture,
                           public ::testing::WithParamInterface<PolicyCase> {
protected:
    void Run(const std::string& strStep) {
        // The rotation's clock moves one unit per step, so no two steps happen at the same time.
        ++m_nNow;
        std::istringstream words(strStep);
        std::string strVerb;
        std::string strWho;
        // The second word is read for every step; "+A" and "A:a1" have none and leave strWho
        // empty.
        words >> strVerb >> strWho;
        if (strVerb.front() == '+') {
            m_singers[strVerb.substr(1)] = m_pRotation->AddSinger(strVerb.substr(1));
        } else if (const size_t nColon = strVerb.find(':'); nColon != std::string::npos) {
            SongRequest request;
            // Unlike the controller test, this step creates the file. The song's name is later
            // compared with the title that Turns and History print.
            request.strPath = Put(strVerb.substr(nColon + 1) + ".cdg");
            m_songs[strVerb.substr(nColon + 1)] =
                m_pRotation->AddSong(m_singers.at(strVerb.substr(0, nColon)), request);
        } else if (strVerb == "sing") {
            // "sing" requires someone to be up, and it requires Finish to accept the performance
            // that was just started.
            const auto started = m_pRotation->StartNext();
            ASSERT_TRUE(started) << "nobody to sing";
            ASSERT_TRUE(m_pRotation->Finish(started->nId, EOutcome::Sung));
        } else if (strVerb == "start") {
            m_pRotation->StartNext();
        } else if (strVerb == "end") {
            // With no song being sung, the last history entry is already finished, so finishing it
            // again must be refused. This is how StartingTwiceStartsOnce checks its second "end".
            if (const auto current = m_pRotation->Current()) {
                m_pRotation->Finish(current->nId, EOutcome::Sung);
            } else {
                const auto history = m_pRotation->History();
                ASSERT_FALSE(history.empty());
                EXPECT_FALSE(m_pRotation->Finish(history.back().nId, EOutcome::Sung));
            }
        } else if (strVerb == "away" || strVerb == "back") {
            m_pRotation->SetAway(m_singers.at(strWho), strVerb == "away");
        } else if (strVerb == "next") {
            m_pRotation->MoveToNext(m_singers.at(strWho));
        } else if (strVerb == "move") {
            // The third word is the position passed to MoveSinger; "move C 0", for example, passes
            // position 0.
            size_t nIndex = 0;
            words >> nIndex;
            m_pRotation->MoveSinger(m_singers.at(strWho), nIndex);
        } else if (strVerb == "remove") {
            m_pRotation->RemoveSinger(m_singers.at(strWho));
        } else if (strVerb == "drop") {
            m_pRotation->RemoveSong(m_songs.at(strWho));
        } else if (strVerb == "first") {
            m_pRotation->MoveSong(m_songs.at(strWho), 0);
        } else {
            FAIL() << "unknown step " << strStep;
        }
    }

    std::string Turns() {
        std::string strTurns;
        for (const Turn& turn : m_pRotation->NextTurns(8)) {
            strTurns +=
                (strTurns.empty() ? "" : " ") + turn.singer.strName + ":" + turn.song.strTitle;
        }
        return strTurns;
    }

    std::string History() {
        std::string strHistory;
        for (const Performance& done : m_pRotation->History()) {
            strHistory +=
                (strHistory.empty() ? "" : " ") + done.strSingerName + ":" + done.strTitle;
        }
        return strHistory;
    }

    std::map<std::string, int64_t> m_singers;
    std::map<std::string, int64_t> m_songs;
};

// ASSERT_NO_FATAL_FAILURE stops the case at the first step that fails fatally, so no later step
// runs on a broken night.
TEST_P(RotationPolicyTest, TurnsAndHistory) {
    const PolicyCase& policyCase = GetParam();
    for (const std::string& strStep : policyCase.steps) {
        ASSERT_NO_FATAL_FAILURE(Run(strStep)) << strStep;
    }
    EXPECT_EQ(Turns(), policyCase.pszTurns);
    EXPECT_EQ(History(), policyCase.pszHistory);
    // NextUp must agree with the first turn. When only one turn is listed, find returns npos and
    // substr takes the whole string.
    const auto next = m_pRotation->NextUp();
    const std::string strTurns = policyCase.pszTurns;
    EXPECT_EQ(next.has_value(), !strTurns.empty());
    if (next) {
        EXPECT_EQ(next->singer.strName + ":" + next->song.strTitle,
                  strTurns.substr(0, strTurns.find(' ')));
    }
    // The same night read back from the file after a restart.
    m_pRotation.reset();
    // The old rotation is released before the file is opened again, so the turns and history below
    // come from the file alone.
    m_pRotation = OpenAgain();
    EXPECT_EQ(Turns(), policyCase.pszTurns);
    EXPECT_EQ(History(), policyCase.pszHistory);
}

INSTANTIATE_TEST_SUITE_P(Nights, RotationPolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace host
