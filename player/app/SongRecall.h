// What a song remembers, read back: each stored value parsed and brought into range, and the
// notice that says what was restored.
#pragma once

#include <optional>
#include <string>

#include <QString>

#include "library/SongMemory.h"

// Tempo, in percent faster (negative: slower), in steps of five.
inline constexpr int kMinTempoPercent = -25;
inline constexpr int kMaxTempoPercent = 25;
inline constexpr int kTempoStepPercent = 5;

// One stored value as the player takes it.
struct SRecalledValue {
    int nValue = 0;           // the value to use: 0 unless a usable one was stored
    bool bStored = false;     // a number was stored
    bool bClamped = false;    // ... outside its range or between its steps, and brought in
    bool bMalformed = false;  // something was stored that is no number: 0 is used
    bool operator==(const SRecalledValue&) const = default;
};

struct SRecalledSong {
    SRecalledValue key;    // semitones
    SRecalledValue tempo;  // percent
    SRecalledValue sync;   // milliseconds, positive: the lyrics later
};

namespace songrecall {

// A stored text as a whole number within [nMin, nMax] on steps of nStep from 0; blanks
// around it are allowed, a decimal is rounded to the nearest step.
SRecalledValue ParseValue(const std::optional<std::string>& text, int nMin, int nMax, int nStep);
SRecalledSong Parse(const library::SongMemoryRow& row);
// "Key +2, lyrics +50 ms, as last time"; a value brought into range or unreadable is said
// too. Empty when the song had nothing but defaults.
QString Notice(const SRecalledSong& song);

// Reads "RememberPerSong" in "Settings" (true, the default: key, tempo and sync offset are
// kept for each song; false: one value for all, as set last) and writes it back.
bool LoadPerSong();

}  // namespace songrecall
