// Text form of GUIDs.
#include "platform/com/Guid.h"

#include <cstdio>

namespace com {

// Upper-case hex inside braces: 38 characters plus the terminator, in the layout that
// GuidFromString reads back.
std::string StringFromGuid(REFGUID g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

// -1 marks anything that is not a hex digit, in either case.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly `digits` hex digits from text at pos.
bool ReadHex(std::string_view text, size_t& pos, int digits, uint64_t& value) {
    // pos moves past each digit read. On failure it is left partway through, and the caller gives
    // up.
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.size())
            return false;
        const int v = HexValue(text[pos]);
        if (v < 0)
            return false;
        value = value << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
    // A leading brace demands a closing one; without a leading brace the text is taken as bare.
    // Either way 36 characters must remain: 8-4-4-4-12 hex digits and four dashes.
    const bool braced = !text.empty() && text.front() == '{';
    if (braced) {
        if (text.back() != '}')
            return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() != 36)
        return std::nullopt;
    GUID g;
    size_t pos = 0;
    uint64_t v = 0;
    if (!ReadHex(text, pos, 8, v) || !Expect(text, pos, '-'))
        return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, pos, 4, v) || !Expect(text, pos, '-'))
        return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, pos, 4, v) || !Expect(text, pos, '-'))
        return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // Example: "12345678-9abc-def0-1234-56789abcdef0" gives Data1 0x12345678, Data2 0x9ABC, Data3
    // 0xDEF0 and Data4 12 34 56 78 9A BC DE F0; the last dash falls before the third byte of
    // Data4.
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !Expect(text, pos, '-'))
            return std::nullopt;
        if (!ReadHex(text, pos, 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

}  // namespace com
