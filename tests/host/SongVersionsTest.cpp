// Versions of a song grouped, and which one the host's brands choose.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/SongVersions.h"
#include "library/LibrarySchema.h"

namespace host {
namespace {

// Builds a search hit; nMissing defaults to present.
library::FoundTrack Track(int64_t nId, const char* pszArtist, const char* pszTitle,
                          const char* pszDisc, int nMissing = library::kPresent) {
    library::FoundTrack track;
    track.nId = nId;
    track.strArtist = pszArtist;
    track.strTitle = pszTitle;
    track.strDiscId = pszDisc;
    track.nMissing = nMissing;
    return track;
}

// Lists the group's version ids in their ranked order, separated by spaces.
std::string Ids(const SongVersions& group) {
    std::string strText;
    for (const auto& track : group.versions) {
        strText += (strText.empty() ? "" : " ") + std::to_string(track.nId);
    }
    return strText;
}

TEST(SongVersionsTest, ParseBrands) {
    const struct {
        const char* pszText;
        std::vector<std::string> brands;
    } kCases[] = {
        {"", {}},
        {"SC", {"SC"}},
        {"SC, CB;ZM  SF", {"SC", "CB", "ZM", "SF"}},
        {" ,; SC,,SC ", {"SC"}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseBrands(c.pszText), c.brands) << c.pszText;
    }
}

TEST(SongVersionsTest, BrandRank) {
    const std::vector<std::string> brands = {"SC", "CB", "S"};
    const struct {
        const char* pszDisc;
        size_t nRank;
    } kCases[] = {
        {"SC8123-05", 0}, {"sc8123", 0}, {"CB30011", 1}, {"SF101", 2},
        {"ZM0001", 3},    {"", 3},       {"C", 3},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(BrandRank(c.pszDisc, brands), c.nRank) << c.pszDisc;
    }
    EXPECT_EQ(BrandRank("SC1", {}), 0u);
}

TEST(SongVersionsTest, GroupsByArtistAndTitleInTheOrderFound) {
    const std::vector<library::FoundTrack> tracks = {
        Track(1, "Queen", "Bohemian Rhapsody", "ZM01"),
        Track(2, "ABBA", "Waterloo", "SC01"),
        Track(3, "queen ", "bohemian  rhapsody", "SC02"),
        Track(4, "Queen", "Bohemian Rhapsody (Live)", "SC03"),
        Track(5, "QUEEN", "Bohemian Rhapsody", "CB04"),
    };
    // Names match ignoring case and extra spaces, and a group takes its first hit's spelling.
    // Groups come in the order their first hit appeared. Within a group, versions sort by brand
    // rank and ties keep search order, so 3 (SC) and 5 (CB) come before 1 (ZM).
    const auto groups = GroupVersions(tracks, {"SC", "CB"});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].strArtist, "Queen");
    EXPECT_EQ(groups[0].strTitle, "Bohemian Rhapsody");
    EXPECT_EQ(Ids(groups[0]), "3 5 1");
    EXPECT_EQ(Ids(groups[1]), "2");
    // The Live title differs from the plain one, so it forms its own group.
    EXPECT_EQ(Ids(groups[2]), "4");
    // Without brands, the search's order stands.
    EXPECT_EQ(Ids(GroupVersions(tracks, {})[0]), "1 3 5");
}

TEST(SongVersionsTest, AVersionThereBeatsAPreferredOneThatIsMissing) {
    const std::vector<library::FoundTrack> tracks = {
        Track(1, "A", "T", "SC01", library::kFolderMissing),
        Track(2, "A", "T", "ZM01"),
        Track(3, "A", "T", "SC02", library::kFileMissing),
        Track(4, "A", "T", "CB01"),
    };
    // Presence outranks brand. The present tracks 4 (CB) and 2 (ZM, no listed brand) come first,
    // then the missing SC tracks 1 and 3 in search order.
    EXPECT_EQ(Ids(GroupVersions(tracks, {"SC", "CB"})[0]), "4 2 1 3");
}

}  // namespace
}  // namespace host
