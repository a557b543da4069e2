// A singer's name as typed at the sign-up: cleaned to something every screen can show, or
// refused with the reason.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct CleanName {
    std::string strName;    // the name to keep; empty when refused
    std::string strNotice;  // what was changed, in words; empty when nothing was
    std::string strError;   // why it was refused; empty when kept
};

// Longest name kept, in characters: more does not fit the singers' screen.
inline constexpr size_t kMaxSingerName = 60;
// Longest input looked at, in bytes: a pasted book is refused, not scanned.
inline constexpr size_t kMaxSingerInput = 4096;

// Control characters become spaces, runs of spaces one, the ends trimmed; a name longer
// than kMaxSingerName is cut there. Invalid UTF-8, an empty name and an input past
// kMaxSingerInput are refused.
CleanName CleanSingerName(std::string_view input);

// True when text is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace host
