// Reading back what a song remembers: every stored text, good or bad, gives a value in range,
// and the notice says what was restored and what had to be mended.
#include <QSettings>
#include <gtest/gtest.h>

#include "player/app/SongRecall.h"
#include "tests/player/app/TestTracks.h"

namespace {

using testtracks::App;
using testtracks::CTestFolder;

// The expected values are: the number in range; whether a number was read; bClamped, set when the
// number had to be moved into range or onto a step; and whether the text was unreadable.
struct ValueCase {
    const char* pszName;
    std::optional<std::string> text;
    SRecalledValue expected;
};

class SongRecallKeyTest : public ::testing::TestWithParam<ValueCase> {};

// As the key takes them: -6 to +6 in whole semitones.
TEST_P(SongRecallKeyTest, ParsesAndBringsIntoRange) {
    // Arguments are the lowest value, the highest value and the step.
    EXPECT_EQ(songrecall::ParseValue(GetParam().text, -6, 6, 1), GetParam().expected);
}

// Blanks are trimmed. "2.5" rounds to 3 and counts as clamped because it was off the step.
// Overflowing or -1e300 texts still read as numbers and clamp to ±6. Empty, nan, inf or trailing
// letters count as unreadable and give 0.
INSTANTIATE_TEST_SUITE_P(
    Key, SongRecallKeyTest,
    ::testing::Values(ValueCase{"Nothing", std::nullopt, {0, false, false, false}},
                      ValueCase{"Two", "2", {2, true, false, false}},
                      ValueCase{"MinusSix", "-6", {-6, true, false, false}},
                      ValueCase{"Blanks", " 3 ", {3, true, false, false}},
                      ValueCase{"Nine", "9", {6, true, true, false}},
                      ValueCase{"Huge", "99999999999999999999", {6, true, true, false}},
                      ValueCase{"MinusHuge", "-1e300", {-6, true, true, false}},
                      ValueCase{"Half", "2.5", {3, true, true, false}},
                      ValueCase{"Letters", "abc", {0, false, false, true}},
                      ValueCase{"Empty", "", {0, false, false, true}},
                      ValueCase{"NotANumber", "nan", {0, false, false, true}},
                      ValueCase{"Infinite", "inf", {0, false, false, true}},
                      ValueCase{"NumberThenText", "2x", {0, false, false, true}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Tempo -12 is brought to the top of -10 in steps of five. Sync 1234 is capped at 1000. Tempo 25
// is the top and stays unclamped, while sync -35 moves to -40 as the nearest step of ten away from
// zero and counts as clamped.
TEST(SongRecall, EachValueKeepsToItsOwnRangeAndSteps) {
    const library::SongMemoryRow row{"-2", "-12", "1234", "-14.5"};
    const SRecalledSong song = songrecall::Parse(row);
    EXPECT_EQ(song.key, (SRecalledValue{-2, true, false, false}));
    EXPECT_EQ(song.tempo, (SRecalledValue{-10, true, true, false})) << "steps of five";
    EXPECT_EQ(song.sync, (SRecalledValue{1000, true, true, false})) << "a second at most";
    const SRecalledSong steps = songrecall::Parse({std::nullopt, "25", "-35", std::nullopt});
    EXPECT_EQ(steps.tempo.nValue, 25);
    EXPECT_FALSE(steps.tempo.bClamped);
    EXPECT_EQ(steps.sync.nValue, -40);
    EXPECT_TRUE(steps.sync.bClamped) << "sync offsets go in steps of ten";
}

struct NoticeCase {
    const char* pszName;
    library::SongMemoryRow row;
    const char* pszNotice;
};

class SongRecallNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

// An empty notice when nothing differs from 0. Restored values come first with "as last time",
// then each mend after a semicolon. A row with only unreadable text gives the mend alone,
// capitalised.
TEST_P(SongRecallNoticeTest, SaysWhatWasRestoredAndMended) {
    EXPECT_EQ(songrecall::Notice(songrecall::Parse(GetParam().row)),
              QString::fromUtf8(GetParam().pszNotice));
}

INSTANTIATE_TEST_SUITE_P(
    Notices, SongRecallNoticeTest,
    ::testing::Values(
        NoticeCase{"Nothing", {}, ""}, NoticeCase{"AllDefault", {"0", "0", "0", std::nullopt}, ""},
        NoticeCase{"Key", {"2", std::nullopt, std::nullopt, std::nullopt}, "Key +2, as last time"},
        NoticeCase{
            "All", {"-1", "-10", "50", "-9"}, "Key -1, tempo -10 %, lyrics +50 ms, as last time"},
        NoticeCase{"Clamped",
                   {"9", "0", "0", std::nullopt},
                   "Key +6, as last time; key out of range, brought in"},
        NoticeCase{"Unreadable",
                   {"abc", std::nullopt, "30", std::nullopt},
                   "Lyrics +30 ms, as last time; key unreadable, left at 0"},
        NoticeCase{"OnlyUnreadable",
                   {std::nullopt, "fast", std::nullopt, std::nullopt},
                   "Tempo unreadable, left at 0"}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct PerSongCase {
    const char* pszName;
    QVariant stored;  // invalid: no value yet
    bool bExpected;
};

class LoadPerSongTest : public ::testing::TestWithParam<PerSongCase> {};

// An absent or unreadable setting means per-song memory is on. "false" and 0 turn it off and "1"
// turns it on. The value read is written back as "true" or "false".
TEST_P(LoadPerSongTest, ReadsASwitchPerSongByDefaultAndWritesItBack) {
    // The application and the test folder are set up before QSettings is used.
    App();
    CTestFolder folder;
    if (GetParam().stored.isValid()) {
        QSettings().setValue(QStringLiteral("Settings/RememberPerSong"), GetParam().stored);
    }
    EXPECT_EQ(songrecall::LoadPerSong(), GetParam().bExpected);
    EXPECT_EQ(QSettings().value(QStringLiteral("Settings/RememberPerSong")).toString(),
              GetParam().bExpected ? QStringLiteral("true") : QStringLiteral("false"));
}

INSTANTIATE_TEST_SUITE_P(Values, LoadPerSongTest,
                         ::testing::Values(PerSongCase{"Absent", QVariant(), true},
                                           PerSongCase{"Off", QStringLiteral("false"), false},
                                           PerSongCase{"Zero", 0, false},
                                           PerSongCase{"On", QStringLiteral("1"), true},
                                           PerSongCase{"Garbage", QStringLiteral("maybe"), true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
