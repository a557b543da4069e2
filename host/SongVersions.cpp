/*
 * Groups library search results into songs by artist and title, compared in lower case with blanks
 * collapsed, and orders each song's versions: tracks that are present come first, then tracks
 * ordered by which brand in the host's list the disc id begins with. Groups keep the order in
 * which their first track appeared, and each group takes that first track's spelling of artist and
 * title. ParseBrands turns the host's typed list into the brand order that BrandRank and
 * GroupVersions use.
 */
#include "host/SongVersions.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "library/LibrarySchema.h"

namespace host {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Lower case, blanks at the ends dropped and runs of blanks inside made one.
std::string Folded(std::string_view text) {
    std::string strOut;
    bool bBlank = false;
    for (const char c : text) {
        if (IsBlank(c)) {
            bBlank = !strOut.empty();
            continue;
        }
        if (bBlank) {
            strOut += ' ';
            bBlank = false;
        }
        strOut += Lower(c);
    }
    return strOut;
}

}  // namespace

// Commas, semicolons and blanks all split words. Empty words and exact repeats (case counts) are
// dropped, and the first occurrence is kept.
std::vector<std::string> ParseBrands(std::string_view text) {
    std::vector<std::string> brands;
    std::string strWord;
    const auto flush = [&] {
        if (!strWord.empty() && std::find(brands.begin(), brands.end(), strWord) == brands.end()) {
            brands.push_back(strWord);
        }
        strWord.clear();
    };
    for (const char c : text) {
        if (c == ',' || c == ';' || IsBlank(c)) {
            flush();
        } else {
            strWord += c;
        }
    }
    flush();
    return brands;
}

// Returns the index of the first brand whose folded text starts the folded disc id: brands {"SC",
// "ZM"} with disc "sc 123" give 0. No match gives brands.size(), which ranks after every brand.
size_t BrandRank(std::string_view discId, const std::vector<std::string>& brands) {
    const std::string strId = Folded(discId);
    for (size_t n = 0; n < brands.size(); ++n) {
        const std::string strBrand = Folded(brands[n]);
        if (!strBrand.empty() && strId.compare(0, strBrand.size(), strBrand) == 0) {
            return n;
        }
    }
    return brands.size();
}

std::vector<SongVersions> GroupVersions(const std::vector<library::FoundTrack>& tracks,
                                        const std::vector<std::string>& brands) {
    std::vector<SongVersions> groups;
    std::map<std::string, size_t> index;
    for (const library::FoundTrack& track : tracks) {
        // The 0x1F separator keeps artist "ab" with title "c" apart from artist "a" with title
        // "bc".
        const std::string strKey = Folded(track.strArtist) + '\x1f' + Folded(track.strTitle);
        const auto [it, bNew] = index.emplace(strKey, groups.size());
        if (bNew) {
            groups.push_back({track.strArtist, track.strTitle, {}});
        }
        groups[it->second].versions.push_back(track);
    }
    for (SongVersions& group : groups) {
        // stable_sort keeps the search's order among versions that tie on both presence and brand
        // rank.
        std::stable_sort(group.versions.begin(), group.versions.end(),
                         [&](const library::FoundTrack& a, const library::FoundTrack& b) {
                             const bool bAThere = a.nMissing == library::kPresent;
                             const bool bBThere = b.nMissing == library::kPresent;
                             if (bAThere != bBThere) {
                                 return bAThere;
                             }
                             return BrandRank(a.strDiscId, brands) < BrandRank(b.strDiscId, brands);
                         });
    }
    return groups;
}

}  // namespace host
