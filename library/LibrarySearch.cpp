// Search through the FTS5 index: each word quoted (so no word is read as an operator) and
// made a prefix; bm25 ranks, artist and title weighing more than the disc ID.
#include "library/LibrarySearch.h"

#include "library/LibraryDb.h"

namespace library {

namespace {

// Bytes the tokenizer keeps: ASCII letters and digits, and every byte of other characters
// (whose separators among them the tokenizer drops itself).
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

constexpr int kRanked = 400;

constexpr char kColumns[] =
    "SELECT t.id, t.artist, t.title, t.disc_id, t.kind, t.path, t.missing FROM tracks t ";

std::vector<FoundTrack> Collect(CStatement& query) {
    std::vector<FoundTrack> found;
    while (query.Step()) {
        FoundTrack track;
        track.nId = query.Int(0);
        track.strArtist = query.Text(1);
        track.strTitle = query.Text(2);
        track.strDiscId = query.Text(3);
        track.strKind = query.Text(4);
        track.strPath = query.Text(5);
        track.nMissing = static_cast<int>(query.Int(6));
        found.push_back(std::move(track));
    }
    return found;
}

}  // namespace

std::string SearchExpression(const std::string& strWords) {
    std::string strExpression;
    std::string strWord;
    auto flush = [&] {
        if (!strWord.empty()) {
            strExpression += (strExpression.empty() ? "\"" : " \"") + strWord + "\"*";
            strWord.clear();
        }
    };
    for (const char c : strWords) {
        if (IsWordByte(static_cast<unsigned char>(c))) {
            strWord += c;
        } else {
            // Punctuation splits words as the tokenizer splits the names ("AC/DC").
            flush();
        }
    }
    flush();
    return strExpression;
}

std::vector<FoundTrack> SearchTracks(CLibraryDb& library, const std::string& strWords, int nLimit) {
    const std::string strExpression = SearchExpression(strWords);
    if (strExpression.empty() || nLimit <= 0) {
        return {};
    }
    // Ranking costs per match: of the first few letters' thousands of matches only the
    // first kRanked (in the index's order) are ranked, which the next letters narrow anyway.
    CStatement query(
        library.Db(),
        (std::string("WITH matched AS (SELECT rowid AS id, "
                     "bm25(track_words, 4.0, 4.0, 1.0) AS score FROM track_words "
                     "WHERE track_words MATCH ? LIMIT ?) ") +
         kColumns + "JOIN matched m ON m.id = t.id ORDER BY m.score, t.artist, t.title LIMIT ?")
            .c_str());
    query.Bind(1, strExpression).Bind(2, int64_t{kRanked}).Bind(3, int64_t{nLimit});
    return Collect(query);
}

std::vector<FoundTrack> ListTracks(CLibraryDb& library, int nLimit) {
    CStatement query(library.Db(),
                     (std::string(kColumns) + "ORDER BY t.artist, t.title LIMIT ?").c_str());
    query.Bind(1, int64_t{nLimit});
    return Collect(query);
}

}  // namespace library
