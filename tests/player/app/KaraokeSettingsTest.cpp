// The karaoke settings: every stored value read as its setting takes it, and written back.
#include <QSettings>
#include <gtest/gtest.h>

#include "player/app/KaraokeSettings.h"
#include "tests/player/app/TestTracks.h"

namespace {

using testtracks::App;
using testtracks::CTestFolder;

// One row of the table: what to store under each of the four keys before the load, and the
// settings the load must return and then leave stored.
struct StoredCase {
    const char* pszName;
    QVariant vocals;  // invalid: no value stored
    QVariant key;
    QVariant offset;
    QVariant monoSafe;
    // Compared whole with operator==, and its fields also give the value each key must hold after
    // the load.
    SKaraokeSettings expected;
};

class KaraokeSettingsLoad : public ::testing::TestWithParam<StoredCase> {};

TEST_P(KaraokeSettingsLoad, ReadsUsableValuesAndWritesTheResultBack) {
    App();
    CTestFolder folder;
    const StoredCase& c = GetParam();
    {
        // The settings object ends with this block, so the values it sets are written out before
        // LoadSettings opens settings of its own.
        QSettings settings;
        const std::pair<const char*, const QVariant*> stored[] = {
            {"Settings/VocalRemoval", &c.vocals},
            {"Settings/KeySemitones", &c.key},
            {"Settings/SyncOffsetMs", &c.offset},
            {"Settings/VocalMonoSafe", &c.monoSafe}};
        // Keys whose QVariant is invalid stay unset, so the load sees them as absent; QString() in
        // the Empty row is a valid QVariant and is stored as an empty value.
        for (const auto& [pszKey, pValue] : stored) {
            if (pValue->isValid()) {
                settings.setValue(QLatin1String(pszKey), *pValue);
            }
        }
    }
    // LoadSettings must also write back what it settled on, which the checks below read.
    EXPECT_EQ(karaoke::LoadSettings(), c.expected);
    QSettings settings;
    // Switches come back as the text "true" or "false" whatever was stored: the Ends row stores
    // the text "1" and must find "true" here.
    EXPECT_EQ(settings.value(QStringLiteral("Settings/VocalRemoval")).toString(),
              c.expected.bVocalRemoval ? QStringLiteral("true") : QStringLiteral("false"));
    EXPECT_EQ(settings.value(QStringLiteral("Settings/KeySemitones")).toInt(),
              c.expected.nKeySemitones);
    EXPECT_EQ(settings.value(QStringLiteral("Settings/SyncOffsetMs")).toInt(),
              c.expected.nSyncOffsetMs);
    EXPECT_EQ(settings.value(QStringLiteral("Settings/VocalMonoSafe")).toString(),
              c.expected.bMonoSafeVocals ? QStringLiteral("true") : QStringLiteral("false"));
}

// The expected values read as vocals, key, offset, mono-safe. The rows show the rules: the key is
// kept in -6..6 and the offset in -1000..1000, rounded to the nearest 10 (44→40, 45→50, -36→-40).
// Numbers past an end, even text too big for an int, go to that end. Text that is no whole number
// ("two", "2.5", "40.0") gives the defaults off, 0, 0 and mono-safe on, and "on", "yes" and "mono"
// are no switch values.
INSTANTIATE_TEST_SUITE_P(
    Values, KaraokeSettingsLoad,
    ::testing::Values(
        StoredCase{"Absent", {}, {}, {}, {}, {false, 0, 0, true}},
        StoredCase{"Usable", true, 3, 40, {}, {true, 3, 40, true}},
        StoredCase{"AsText",
                   QStringLiteral("true"),
                   QStringLiteral("-2"),
                   QStringLiteral(" -120 "),
                   {},
                   {true, -2, -120, true}},
        StoredCase{"Ends", QStringLiteral("1"), 6, -1000, {}, {true, 6, -1000, true}},
        StoredCase{"OtherEnds", QStringLiteral("0"), -6, 1000, {}, {false, -6, 1000, true}},
        StoredCase{"TooHigh", false, 7, 1010, {}, {false, 6, 1000, true}},
        StoredCase{"TooLow", false, -100, -5000, {}, {false, -6, -1000, true}},
        StoredCase{"Huge",
                   false,
                   QStringLiteral("99999999999"),
                   QStringLiteral("-99999999999"),
                   {},
                   {false, 6, -1000, true}},
        StoredCase{"OffStep", false, 0, 44, {}, {false, 0, 40, true}},
        StoredCase{"OffStepUp", false, 0, 45, {}, {false, 0, 50, true}},
        StoredCase{"OffStepNegative", false, 0, -36, {}, {false, 0, -40, true}},
        StoredCase{"NotNumbers",
                   QStringLiteral("yes"),
                   QStringLiteral("two"),
                   QStringLiteral("later"),
                   {},
                   {false, 0, 0, true}},
        StoredCase{"Fractions",
                   QStringLiteral("on"),
                   QStringLiteral("2.5"),
                   QStringLiteral("40.0"),
                   {},
                   {false, 0, 0, true}},
        StoredCase{"Empty", QString(), QString(), QString(), QString(), {false, 0, 0, true}},
        StoredCase{"StereoVocals", {}, {}, {}, false, {false, 0, 0, false}},
        StoredCase{"StereoVocalsAsText", {}, {}, {}, QStringLiteral("0"), {false, 0, 0, false}},
        StoredCase{"MonoSafeNotASwitch", {}, {}, {}, QStringLiteral("mono"), {false, 0, 0, true}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Ties round away from zero: 15 gives 20 and -15 gives -20, while 14 gives 10. The INT_MIN and
// INT_MAX rows show the ends are reached without overflow.
TEST(KaraokeSettings, ClampingKeepsRangeAndStep) {
    const std::pair<int, int> keys[] = {{0, 0}, {6, 6}, {7, 6}, {-6, -6}, {-7, -6}, {INT_MIN, -6}};
    for (const auto& [nIn, nOut] : keys) {
        EXPECT_EQ(karaoke::ClampKey(nIn), nOut) << nIn;
    }
    const std::pair<int, int> offsets[] = {{0, 0},       {10, 10},        {14, 10},
                                           {15, 20},     {-15, -20},      {999, 1000},
                                           {1004, 1000}, {INT_MAX, 1000}, {INT_MIN, -1000}};
    for (const auto& [nIn, nOut] : offsets) {
        EXPECT_EQ(karaoke::ClampSyncOffset(nIn), nOut) << nIn;
    }
    // Volume keeps 0..100 in steps of 10: 54 gives 50 and 55 gives 60.
    const std::pair<int, int> volumes[] = {{0, 0},   {100, 100}, {54, 50},    {55, 60},
                                           {-10, 0}, {130, 100}, {INT_MIN, 0}};
    for (const auto& [nIn, nOut] : volumes) {
        EXPECT_EQ(karaoke::ClampVolume(nIn), nOut) << nIn;
    }
    // Text that is no number gives full volume, and spaces around a number are ignored.
    EXPECT_EQ(karaoke::ParseVolume(QStringLiteral("loud")), 100);
    EXPECT_EQ(karaoke::ParseVolume(QStringLiteral(" 70 ")), 70);
}

}  // namespace
