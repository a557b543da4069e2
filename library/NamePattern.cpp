// Name pattern parsing and matching: pieces compiled once, matched with a memo of the
// (piece, position) pairs that failed, so no name makes the match slow.
#include "library/NamePattern.h"

#include <algorithm>

namespace library {

// Each preset's patterns are tried in order, one per line, and the first that matches wins. "auto"
// therefore reads "SC123-07 - Artist - Title" with its first line and "Artist - Title" only with
// its last.
const NamePreset kNamePresets[6] = {
    {"auto", "{disc}-{nn} - {artist} - {title}\n{disc} - {artist} - {title}\n{artist} - {title}"},
    {"artist-title", "{artist} - {title}"},
    {"disc-artist-title", "{disc} - {artist} - {title}\n{artist} - {title}"},
    {"disc-nn-artist-title", "{disc}-{nn} - {artist} - {title}\n{artist} - {title}"},
    {"title-artist", "{title} - {artist}"},
    {"disc-title-artist", "{disc} - {title} - {artist}\n{title} - {artist}"},
};

namespace {

// An underscore counts as a blank, so Trim turns "_Artist_" into "Artist".
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '_';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A disc ID has at least this many digits, so "U2" or "Blink 182" stay artists.
constexpr int kDiscDigits = 3;

}  // namespace

// A disc ID must have no blank at either end, no space inside, and at least kDiscDigits digits:
// "SC-123" passes and "U2" does not. {nn} must be one to three digits and nothing else, so " 07"
// fails because it is not trimmed first. The other fields need only one character that is not a
// blank.
bool CNamePattern::FieldAccepts(EField field, std::string_view text) {
    const std::string_view trimmed = Trim(text);
    switch (field) {
        case EField::Disc: {
            if (trimmed.size() != text.size() || text.empty() ||
                std::any_of(text.begin(), text.end(), [](char c) { return c == ' '; })) {
                return false;
            }
            return std::count_if(text.begin(), text.end(),
                                 [](char c) { return c >= '0' && c <= '9'; }) >= kDiscDigits;
        }
        case EField::Number:
            return !text.empty() && text.size() <= 3 &&
                   std::all_of(text.begin(), text.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        case EField::Artist:
        case EField::Title:
        case EField::Any:
            return !trimmed.empty();
    }
    return false;
}

// Splits the text into alternating literal and field pieces: "{artist} - {title}" gives field
// Artist, literal " - ", field Title. Fields must have text between them, so MatchFrom can always
// tell where a middle field ends.
std::optional<CNamePattern> CNamePattern::Parse(std::string_view text, std::string& strError) {
    if (text.size() > kMaxLength) {
        strError = "a pattern is at most " + std::to_string(kMaxLength) + " characters long";
        return std::nullopt;
    }
    CNamePattern pattern;
    pattern.m_strText = std::string(text);
    bool bTitle = false;
    size_t nFields = 0;
    size_t nPos = 0;
    while (nPos < text.size()) {
        const size_t nOpen = text.find('{', nPos);
        // When no "{" is left, nOpen is npos and substr takes the rest of the text as the closing
        // literal. When the text starts with "{", no empty literal is pushed.
        if (nOpen != nPos) {
            const std::string_view literal = text.substr(nPos, nOpen - nPos);
            if (literal.find('}') != std::string_view::npos) {
                strError = "a \"}\" without its \"{\"";
                return std::nullopt;
            }
            pattern.m_pieces.push_back({false, EField::Any, std::string(literal)});
            if (nOpen == std::string_view::npos) {
                break;
            }
        }
        // The name runs to the first "}" after the "{", so "{a{b}" gives the name "a{b" and is
        // rejected as an unknown field.
        const size_t nClose = text.find('}', nOpen);
        if (nClose == std::string_view::npos) {
            strError = "a \"{\" without its \"}\"";
            return std::nullopt;
        }
        const std::string_view name = text.substr(nOpen + 1, nClose - nOpen - 1);
        Piece piece;
        piece.bField = true;
        if (name == "artist") {
            piece.field = EField::Artist;
        } else if (name == "title") {
            piece.field = EField::Title;
            bTitle = true;
        } else if (name == "disc") {
            piece.field = EField::Disc;
        } else if (name == "nn") {
            piece.field = EField::Number;
        } else if (name == "any") {
            piece.field = EField::Any;
        } else {
            strError = "unknown field {" + std::string(name) +
                       "}; the fields are {artist}, {title}, {disc}, {nn} and {any}";
            return std::nullopt;
        }
        if (!pattern.m_pieces.empty() && pattern.m_pieces.back().bField) {
            strError = "two fields must have text between them";
            return std::nullopt;
        }
        if (++nFields > kMaxFields) {
            strError = "a pattern has at most " + std::to_string(kMaxFields) + " fields";
            return std::nullopt;
        }
        pattern.m_pieces.push_back(piece);
        nPos = nClose + 1;
    }
    if (!bTitle) {
        strError = "a pattern needs {title}";
        return std::nullopt;
    }
    return pattern;
}

// A backtracking match with one memo slot for each (piece, position) pair. Only failures are
// stored, because a success returns straight up the chain. spans[nPiece] keeps the split that
// succeeded, since the loop stops as soon as bOk is set. A last field takes everything left.
bool CNamePattern::MatchFrom(std::string_view name, size_t nPiece, size_t nPos,
                             std::vector<std::pair<size_t, size_t>>& spans,
                             std::vector<bool>& failed) const {
    if (nPiece == m_pieces.size()) {
        return nPos == name.size();
    }
    const size_t nMemo = nPiece * (name.size() + 1) + nPos;
    if (failed[nMemo]) {
        return false;
    }
    const Piece& piece = m_pieces[nPiece];
    bool bOk = false;
    if (!piece.bField) {
        bOk = name.substr(nPos).starts_with(piece.strLiteral) &&
              MatchFrom(name, nPiece + 1, nPos + piece.strLiteral.size(), spans, failed);
    } else if (nPiece + 1 == m_pieces.size()) {
        spans[nPiece] = {nPos, name.size()};
        bOk = FieldAccepts(piece.field, name.substr(nPos));
    } else {
        // The next piece is a literal: each place it occurs ends this field, nearest first.
        const std::string& strNext = m_pieces[nPiece + 1].strLiteral;
        // The search starts at nPos + 1, so a middle field is never empty. For the text
        // "SC-123-07" and the pattern "{disc}-{nn}", the first "-" gives the disc "SC", which has
        // too few digits. The next "-" gives "SC-123" and the number "07".
        for (size_t nEnd = name.find(strNext, nPos + 1); nEnd != std::string_view::npos && !bOk;
             nEnd = name.find(strNext, nEnd + 1)) {
            spans[nPiece] = {nPos, nEnd};
            bOk = FieldAccepts(piece.field, name.substr(nPos, nEnd - nPos)) &&
                  MatchFrom(name, nPiece + 1, nEnd, spans, failed);
        }
    }
    if (!bOk) {
        failed[nMemo] = true;
    }
    return bOk;
}

// Names longer than kMaxName are refused before the memo is sized. This keeps the memo at most
// (pieces + 1) × (kMaxName + 1) entries.
std::optional<NameFields> CNamePattern::Match(std::string_view name) const {
    if (name.size() > kMaxName) {
        return std::nullopt;
    }
    std::vector<std::pair<size_t, size_t>> spans(m_pieces.size());
    std::vector<bool> failed((m_pieces.size() + 1) * (name.size() + 1), false);
    if (!MatchFrom(name, 0, 0, spans, failed)) {
        return std::nullopt;
    }
    NameFields fields;
    std::string strNumber;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        if (!m_pieces[i].bField) {
            continue;
        }
        // Each span is trimmed of blanks and underscores before it is stored. {any} is matched but
        // not kept.
        const std::string text(Trim(name.substr(spans[i].first, spans[i].second - spans[i].first)));
        switch (m_pieces[i].field) {
            case EField::Artist:
                fields.strArtist = text;
                break;
            case EField::Title:
                fields.strTitle = text;
                break;
            case EField::Disc:
                fields.strDiscId = text;
                break;
            case EField::Number:
                strNumber = text;
                break;
            case EField::Any:
                break;
        }
    }
    // The track number is joined to the disc ID: disc "SC123" with number "07" gives "SC123-07". A
    // number with no disc field is used as the disc ID on its own.
    if (!strNumber.empty()) {
        fields.strDiscId += (fields.strDiscId.empty() ? "" : "-") + strNumber;
    }
    return fields;
}

// m_strText keeps the text as given, which is the preset name when one was named, not the patterns
// it stands for. Blank lines are skipped but still counted, so an error names the 1-based line the
// user wrote.
std::optional<CNamePatterns> CNamePatterns::Parse(std::string_view text, std::string& strError) {
    CNamePatterns patterns;
    patterns.m_strText = std::string(text);
    for (const NamePreset& preset : kNamePresets) {
        if (text == preset.pszName) {
            text = preset.pszPatterns;
            break;
        }
    }
    size_t nLine = 0;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        const std::string_view line = text.substr(0, nEnd);
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        ++nLine;
        if (line.empty()) {
            continue;
        }
        std::optional<CNamePattern> pattern = CNamePattern::Parse(line, strError);
        if (!pattern) {
            strError = "pattern " + std::to_string(nLine) + ": " + strError;
            return std::nullopt;
        }
        patterns.m_patterns.push_back(std::move(*pattern));
    }
    if (patterns.m_patterns.empty()) {
        strError = "no pattern given";
        return std::nullopt;
    }
    return patterns;
}

// Patterns are tried in their listed order. When none matches, the whole trimmed name becomes the
// title with an empty artist. pbMatched may be null when the caller does not need to know which
// case applied.
NameFields CNamePatterns::Apply(std::string_view name, bool* pbMatched) const {
    for (const CNamePattern& pattern : m_patterns) {
        if (std::optional<NameFields> fields = pattern.Match(name)) {
            if (pbMatched != nullptr) {
                *pbMatched = true;
            }
            return *fields;
        }
    }
    if (pbMatched != nullptr) {
        *pbMatched = false;
    }
    NameFields fields;
    fields.strTitle = std::string(Trim(name));
    return fields;
}

}  // namespace library
