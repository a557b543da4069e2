// Name cleaning works on code points, so a cut never splits a character.
#include "host/SingerName.h"

#include <cstdint>
#include <optional>

namespace host {

namespace {

// The code point at text[nPos] and its length in bytes, or nullopt when not valid UTF-8.
std::optional<std::pair<char32_t, size_t>> DecodeAt(std::string_view text, size_t nPos) {
    // byte(i) reads relative to nPos. Callers pass nPos below text.size(), so the lead byte
    // exists, and continuation bytes are read only after the length check below. The lead's high
    // bits give the length: 110xxxxx means two bytes, 1110xxxx three, and 11110xxx four. A lone
    // continuation byte (10xxxxxx), or a lead of 0xF8 and up, is refused.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[nPos + i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) {
        return std::pair<char32_t, size_t>(lead, 1);
    }
    size_t nLength = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        nLength = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        nLength = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        nLength = 4;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (nPos + nLength > text.size()) {
        return std::nullopt;
    }
    for (size_t i = 1; i < nLength; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // kSmallest[nLength] is the smallest code point that needs that many bytes, so overlong forms
    // are refused: C0 80 decodes to 0 with length 2, which is below 0x80. Values past U+10FFFF and
    // UTF-16 surrogates are refused too.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[nLength] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair<char32_t, size_t>(cp, nLength);
}

// C0, DEL, C1 and the line and paragraph separators: none shows as a letter.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

// Steps forward by each code point's byte length; an empty string counts as valid.
bool IsValidUtf8(std::string_view text) {
    for (size_t nPos = 0; nPos < text.size();) {
        const auto decoded = DecodeAt(text, nPos);
        if (!decoded) {
            return false;
        }
        nPos += decoded->second;
    }
    return true;
}

CleanName CleanSingerName(std::string_view input) {
    CleanName result;
    // The limit is in bytes and is checked before any decoding, so a huge input is refused without
    // being scanned.
    if (input.size() > kMaxSingerInput) {
        result.strError = "the name is far too long (" + std::to_string(input.size()) +
                          " bytes); a singer's name has at most " + std::to_string(kMaxSingerName) +
                          " characters";
        return result;
    }
    bool bControl = false;
    bool bCut = false;
    size_t nCharacters = 0;
    bool bPendingSpace = false;
    std::string strName;
    for (size_t nPos = 0; nPos < input.size();) {
        const auto decoded = DecodeAt(input, nPos);
        if (!decoded) {
            result.strError = "the name is not valid text (UTF-8)";
            return result;
        }
        const auto [cp, nLength] = *decoded;
        const std::string_view piece = input.substr(nPos, nLength);
        nPos += nLength;
        // A control character acts as a space, marking a space as pending, and still sets
        // bControl. The notice is therefore given even when the control was at an end and trimmed
        // away.
        if (IsControl(cp)) {
            bControl = true;
            bPendingSpace = !strName.empty();
            continue;
        }
        if (cp == ' ') {
            bPendingSpace = !strName.empty();
            continue;
        }
        // A pending space is written only before the next kept character, and it counts toward the
        // limit together with it. After 59 characters, " x" needs 2 and is cut, so the name never
        // ends in a space. Leading spaces are dropped because bPendingSpace stays false while
        // strName is empty.
        const size_t nNeeded = bPendingSpace ? 2 : 1;
        if (nCharacters + nNeeded > kMaxSingerName) {
            bCut = true;
            break;
        }
        if (bPendingSpace) {
            strName += ' ';
            ++nCharacters;
            bPendingSpace = false;
        }
        strName.append(piece);
        ++nCharacters;
    }
    // Input made only of spaces or control characters ends here and is refused.
    if (strName.empty()) {
        result.strError = "the name is empty";
        return result;
    }
    if (bControl) {
        result.strNotice = "control characters in the name were replaced by spaces";
    }
    if (bCut) {
        if (!result.strNotice.empty()) {
            result.strNotice += "; ";
        }
        result.strNotice +=
            "the name was cut to its first " + std::to_string(kMaxSingerName) + " characters";
    }
    result.strName = std::move(strName);
    return result;
}

}  // namespace host
