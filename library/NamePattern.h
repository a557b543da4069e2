// Name patterns: how a file or zip name says artist, title and disc ID, as the user sets
// them ("{disc} - {artist} - {title}"). Parsed from outside text: bounded and total.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {

struct NameFields {
    std::string strArtist;
    std::string strTitle;
    std::string strDiscId;
};

// One pattern: fields {artist}, {title}, {disc} (a disc ID: no blanks, three digits or
// more, as "SC8123" or "SF001-05"), {nn} (a track number, kept with the disc ID as
// "DISC-NN") and {any} (skipped), with literal text between them. Needs {title}.
class CNamePattern {
public:
    // Nothing, with the reason in strError, when the text is not a pattern.
    static std::optional<CNamePattern> Parse(std::string_view text, std::string& strError);

    // The fields of a name (a file name without its extension), when it fits. Fields
    // match as little as they can, the last takes the rest; blanks around them go.
    std::optional<NameFields> Match(std::string_view name) const;

    const std::string& Text() const { return m_strText; }

    static constexpr size_t kMaxLength = 200;
    static constexpr size_t kMaxFields = 6;
    static constexpr size_t kMaxName = 255;  // a file name's limit; longer ones never match

private:
    enum class EField { Artist, Title, Disc, Number, Any };
    struct Piece {
        bool bField = false;
        EField field = EField::Any;
        std::string strLiteral;
    };
    bool MatchFrom(std::string_view name, size_t nPiece, size_t nPos,
                   std::vector<std::pair<size_t, size_t>>& spans, std::vector<bool>& failed) const;
    static bool FieldAccepts(EField field, std::string_view text);

    std::string m_strText;
    std::vector<Piece> m_pieces;
};

// The patterns tried in order, the first that fits wins; parsed from the setting's text,
// one pattern a line, or a preset's name.
class CNamePatterns {
public:
    static std::optional<CNamePatterns> Parse(std::string_view text, std::string& strError);
    // Disc ID with or without a track number, then "Artist - Title".
    static constexpr char kDefault[] = "auto";

    // Fields of a name; the whole name as the title when no pattern fits.
    NameFields Apply(std::string_view name, bool* pbMatched = nullptr) const;
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    std::vector<CNamePattern> m_patterns;
};

// The presets by name, with the patterns they stand for ("auto", "artist-title",
// "disc-artist-title", "disc-nn-artist-title", "title-artist", "disc-title-artist").
struct NamePreset {
    const char* pszName;
    const char* pszPatterns;  // one a line
};
extern const NamePreset kNamePresets[6];

}  // namespace library
