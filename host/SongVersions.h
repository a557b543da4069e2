// Versions of one song (same artist and title, other discs) grouped, the host's preferred
// brands (disc ID prefixes, in order) choosing which one is played.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/LibrarySearch.h"

namespace host {

struct SongVersions {
    std::string strArtist;  // as the first version found spells them
    std::string strTitle;
    // Best first: tracks that are there before missing ones, then by the first brand their
    // disc ID starts with (unbranded last), then in the order found.
    std::vector<library::FoundTrack> versions;
};

// The brands of a setting's text: prefixes apart by commas, semicolons or blanks.
std::vector<std::string> ParseBrands(std::string_view text);

// Where a disc ID stands among the brands (case ignored): the index of the first prefix it
// starts with, or brands.size() for none.
size_t BrandRank(std::string_view discId, const std::vector<std::string>& brands);

// The tracks grouped by artist and title (letter case and blanks aside),
// the groups in the order of their first track.
std::vector<SongVersions> GroupVersions(const std::vector<library::FoundTrack>& tracks,
                                        const std::vector<std::string>& brands);

}  // namespace host
