// Searching the library: any words in any order, each a prefix, case and accents ignored,
// over artist, title and disc ID; the best matches first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace library {

class CLibraryDb;

struct FoundTrack {
    int64_t nId = 0;
    std::string strArtist;
    std::string strTitle;
    std::string strDiscId;
    std::string strKind;
    std::string strPath;
    int nMissing = 0;  // see LibrarySchema.h
};

// The FTS5 query for the user's words ("beyonce hal" gives "beyonce"* "hal"*); empty when
// the text has no word to look for.
std::string SearchExpression(const std::string& strWords);

// At most nLimit tracks matching every word; none for text without words.
std::vector<FoundTrack> SearchTracks(CLibraryDb& library, const std::string& strWords, int nLimit);

// Every track in artist, title order, at most nLimit (for an empty search box).
std::vector<FoundTrack> ListTracks(CLibraryDb& library, int nLimit);

}  // namespace library
