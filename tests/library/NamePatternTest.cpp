// Name patterns: each preset on the names karaoke collections use, and patterns that are
// not patterns refused with the reason.
#include <string>

#include <gtest/gtest.h>

#include "library/NamePattern.h"

namespace library {
namespace {

struct NameCase {
    const char* pszPreset;
    const char* pszName;
    const char* pszArtist;
    const char* pszTitle;
    const char* pszDisc;
};

// One test runs for each NameCase listed below.
class NamePatternPresets : public ::testing::TestWithParam<NameCase> {};

// Parse's result is tested as a boolean and used through ->. On failure, strError explains why.
TEST_P(NamePatternPresets, GiveArtistTitleAndDisc) {
    const NameCase& c = GetParam();
    std::string strError;
    const auto patterns = CNamePatterns::Parse(c.pszPreset, strError);
    ASSERT_TRUE(patterns) << strError;
    const NameFields fields = patterns->Apply(c.pszName);
    EXPECT_EQ(fields.strArtist, c.pszArtist);
    EXPECT_EQ(fields.strTitle, c.pszTitle);
    EXPECT_EQ(fields.strDiscId, c.pszDisc);
}

// "auto" takes a leading part as a disc ID when it has enough digits, as with "SC8123", but treats
// "U2" as an artist. It trims spaces, and when nothing fits it makes the whole name the title. The
// "artist-title" preset never looks for a disc, so "SC8123" becomes the artist.
INSTANTIATE_TEST_SUITE_P(
    Names, NamePatternPresets,
    ::testing::Values(
        NameCase{"auto", "Queen - Bohemian Rhapsody", "Queen", "Bohemian Rhapsody", ""},
        NameCase{"auto", "SC8123 - Queen - Bohemian Rhapsody", "Queen", "Bohemian Rhapsody",
                 "SC8123"},
        NameCase{"auto", "SF001-05 - ABBA - Waterloo", "ABBA", "Waterloo", "SF001-05"},
        // The first separator ends the artist; the rest is the title.
        NameCase{"auto", "Queen - Bohemian Rhapsody - Live", "Queen", "Bohemian Rhapsody - Live",
                 ""},
        // Too few digits for a disc ID: an artist.
        NameCase{"auto", "U2 - One - Live", "U2", "One - Live", ""},
        NameCase{"auto", "Beyonc\xC3\xA9 - Halo", "Beyonc\xC3\xA9", "Halo", ""},
        NameCase{"auto", "  Spaced   -   Out  ", "Spaced", "Out", ""},
        // Nothing fits: the whole name is the title.
        NameCase{"auto", "Just A Title", "", "Just A Title", ""},
        NameCase{"auto", " - Title", "", "- Title", ""},
        NameCase{"title-artist", "Waterloo - ABBA", "ABBA", "Waterloo", ""},
        NameCase{"disc-title-artist", "CB30001 - Waterloo - ABBA", "ABBA", "Waterloo", "CB30001"},
        NameCase{"disc-artist-title", "SC8123 - Queen - Bohemian Rhapsody", "Queen",
                 "Bohemian Rhapsody", "SC8123"},
        NameCase{"disc-nn-artist-title", "SC8123-07 - Queen - Bohemian Rhapsody", "Queen",
                 "Bohemian Rhapsody", "SC8123-07"},
        NameCase{"artist-title", "SC8123 - Queen - Bohemian Rhapsody", "SC8123",
                 "Queen - Bohemian Rhapsody", ""},
        NameCase{"{artist}_{title}", "Queen_Bohemian Rhapsody", "Queen", "Bohemian Rhapsody", ""},
        NameCase{"[{disc}] {artist} - {title}", "[ZZK0042] Queen - Innuendo", "Queen", "Innuendo",
                 "ZZK0042"},
        NameCase{"{any} - {artist} - {title}", "Track 3 - Queen - Innuendo", "Queen", "Innuendo",
                 ""}));

struct BadPattern {
    const char* pszText;
    const char* pszWhy;  // a part of the reason given
};

// Each refused text must produce a reason containing the given piece. Patterns are split on
// newlines, and a reason names the pattern it concerns, such as "pattern 2: ". The last case has
// seven fields, one more than allowed.
TEST(NamePattern, TextThatIsNotAPatternIsRefusedWithItsReason) {
    const BadPattern cases[] = {
        {"{artist} - {name}", "unknown field {name}"},
        {"{artist} - {title", "without its \"}\""},
        {"{artist} - title}", "without its \"{\""},
        {"{artist}{title}", "text between them"},
        {"{artist} - {disc}", "needs {title}"},
        {"", "no pattern given"},
        {"{title}\n{artist", "pattern 2: "},
        {"{any}-{any}-{any}-{any}-{any}-{any}-{title}", "at most 6 fields"},
    };
    for (const BadPattern& c : cases) {
        std::string strError;
        EXPECT_FALSE(CNamePatterns::Parse(c.pszText, strError)) << c.pszText;
        EXPECT_NE(strError.find(c.pszWhy), std::string::npos) << c.pszText << ": " << strError;
    }
    std::string strError;
    // A single pattern one character longer than kMaxLength is refused as well.
    EXPECT_FALSE(CNamePattern::Parse(std::string(CNamePattern::kMaxLength + 1, 'x'), strError));
}

// Patterns are tried in order. "KV1234 - A - T" fits the first. "Waterloo - ABBA" has too few
// parts for the first and fits the second. "Waterloo" fits neither, so bMatched is false and the
// whole name becomes the title.
TEST(NamePattern, TheFirstPatternThatFitsWinsAndTheMatchIsReported) {
    std::string strError;
    const auto patterns =
        CNamePatterns::Parse("{disc} - {artist} - {title}\n{title} - {artist}", strError);
    ASSERT_TRUE(patterns) << strError;
    bool bMatched = false;
    EXPECT_EQ(patterns->Apply("KV1234 - A - T", &bMatched).strArtist, "A");
    EXPECT_TRUE(bMatched);
    EXPECT_EQ(patterns->Apply("Waterloo - ABBA", &bMatched).strArtist, "ABBA");
    EXPECT_TRUE(bMatched);
    EXPECT_EQ(patterns->Apply("Waterloo", &bMatched).strTitle, "Waterloo");
    EXPECT_FALSE(bMatched);
}

TEST(NamePattern, LongAndPathologicalNamesEndQuickly) {
    std::string strError;
    const auto pattern =
        CNamePattern::Parse("{artist} - {any} - {any} - {title} - {disc}", strError);
    ASSERT_TRUE(pattern) << strError;
    // Many separators and no disc ID at the end: every split is a candidate until the last
    // field, so only the memo of failed (piece, place) pairs keeps this short.
    std::string strName = "x";
    // Each pass adds four characters, so the loop stops with the name between kMaxName - 4 and
    // kMaxName - 1 long, still within the limit.
    while (strName.size() < CNamePattern::kMaxName - 4) {
        strName += " - x";
    }
    EXPECT_FALSE(pattern->Match(strName));
    // With a trailing number, the pattern is expected to match. A name one character over kMaxName
    // must not match at all.
    EXPECT_TRUE(pattern->Match(strName.substr(0, 40) + " - 12345"));
    EXPECT_FALSE(pattern->Match(std::string(CNamePattern::kMaxName + 1, 'a')));
}

}  // namespace
}  // namespace library
