// Search as a singer types: any words, any order, prefixes, case and accents ignored,
// the closest matches first, and no text that breaks the query.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySearch.h"
#include "tests/library/LibraryFixture.h"

namespace library {
namespace {

class LibrarySearchTest : public LibraryFixture {
protected:
    // Nine names are stored under "songs". The scan must find all of them before any search runs.
    void SetUp() override {
        for (const char* pszName :
             {"Beyonc\xC3\xA9 - Halo", "Beyonc\xC3\xA9 - Crazy In Love", "Queen - Killer Queen",
              "ABBA - Dancing Queen", "Queen - Bohemian Rhapsody", "AC-DC - Highway To Hell",
              "SC8123-05 - Sinead O'Connor - Nothing Compares 2 U",
              "Mot\xC3\xB6rhead - Ace Of Spades", "HALO EFFECT - Shine"}) {
            Put(std::string("songs/") + pszName + ".cdg");
        }
        OpenResult opened = CLibraryDb::Open(DbPath());
        ASSERT_TRUE(opened.pLibrary) << opened.strMessage;
        m_pLibrary = std::move(opened.pLibrary);
        std::string strError;
        ASSERT_TRUE(AddFolder(*m_pLibrary, Tree("songs"), strError)) << strError;
        ASSERT_EQ(CLibraryScanner(*m_pLibrary).ScanAll().nTracksFound, 9);
    }
    // "Artist - Title" of each match, in order.
    std::vector<std::string> Find(const std::string& strWords, int nLimit = 20) {
        std::vector<std::string> names;
        for (const FoundTrack& track : SearchTracks(*m_pLibrary, strWords, nLimit)) {
            names.push_back(track.strArtist + " - " + track.strTitle);
        }
        return names;
    }
    std::unique_ptr<CLibraryDb> m_pLibrary;
};

struct SearchCase {
    const char* pszWords;
    std::vector<std::string> expected;  // in any order
};

// Every word must match, so "queen xyz" finds nothing. "beyonc\xC3\xA8 H" finds Halo despite a
// different accent, "ac dc" and "ac/dc" match the hyphenated artist, and "sc8123" finds its track
// by the disc ID.
TEST_F(LibrarySearchTest, WordsInAnyOrderAndCaseAsPrefixesWithoutAccents) {
    const std::string kHalo = "Beyonc\xC3\xA9 - Halo";
    const SearchCase cases[] = {
        {"beyonce hal", {kHalo}},
        {"HAL BEY", {kHalo}},
        {"Beyonc\xC3\xA9 halo", {kHalo}},
        {"beyonc\xC3\xA8 H", {kHalo}},
        {"beyonce", {kHalo, "Beyonc\xC3\xA9 - Crazy In Love"}},
        {"halo", {kHalo, "HALO EFFECT - Shine"}},
        {"motorhead ace", {"Mot\xC3\xB6rhead - Ace Of Spades"}},
        {"ac dc", {"AC-DC - Highway To Hell"}},
        {"ac/dc hell", {"AC-DC - Highway To Hell"}},
        {"sc8123", {"Sinead O'Connor - Nothing Compares 2 U"}},
        {"o'connor compares", {"Sinead O'Connor - Nothing Compares 2 U"}},
        {"queen xyz", {}},
        {"zzz", {}},
    };
    // Both lists are sorted, so this test checks membership only. Ranking is covered separately.
    for (const SearchCase& c : cases) {
        std::vector<std::string> found = Find(c.pszWords);
        std::vector<std::string> expected = c.expected;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.pszWords;
    }
}

// "queen" matches three tracks. Killer Queen, with the word in both artist and title, must come
// first. A limit of 1 cuts the list to one.
TEST_F(LibrarySearchTest, MoreMatchesOfTheWordsRankFirst) {
    const std::vector<std::string> found = Find("queen");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "Queen - Killer Queen") << "artist and title both match";
    EXPECT_EQ(Find("queen", 1).size(), 1u);
}

// None of these may throw. "OR" is searched as an ordinary word, so "queen OR abba" finds nothing,
// and quotes are dropped, so "\"halo\"" finds both Halo tracks.
TEST_F(LibrarySearchTest, TextWithoutWordsOrWithQueryOperatorsFindsSafely) {
    for (const char* pszText : {"", "   ", "-", "\"", "*", "( )", "NEAR(", "queen OR", "^",
                                "title:halo", "AND", "\xC3"}) {
        EXPECT_NO_THROW(Find(pszText)) << pszText;
    }
    EXPECT_TRUE(Find("").empty());
    EXPECT_TRUE(Find("-*-").empty());
    // Operators are words like any other: "or" finds nothing here.
    EXPECT_TRUE(Find("queen OR abba").empty());
    EXPECT_EQ(Find("\"halo\"").size(), 2u);
}

// Each word becomes a quoted string followed by *, making it a prefix. Punctuation and spaces only
// split words, so "- * ()" yields an empty expression.
TEST(SearchExpression, EachWordQuotedAndMadeAPrefix) {
    EXPECT_EQ(SearchExpression("beyonce hal"), "\"beyonce\"* \"hal\"*");
    EXPECT_EQ(SearchExpression("  ac/dc  "), "\"ac\"* \"dc\"*");
    EXPECT_EQ(SearchExpression("\"quoted\" *"), "\"quoted\"*");
    EXPECT_EQ(SearchExpression("Beyonc\xC3\xA9"), "\"Beyonc\xC3\xA9\"*");
    EXPECT_EQ(SearchExpression("- * ()"), "");
}

}  // namespace
}  // namespace library
