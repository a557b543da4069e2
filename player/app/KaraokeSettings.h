// The karaoke settings: vocal removal and its output, key and sync offset, read and
// written in "Settings".
#pragma once

#include <QString>
#include <QVariant>

// Ranges of the values; anything outside is clamped.
inline constexpr int kMinKeySemitones = -6;
inline constexpr int kMaxKeySemitones = 6;
inline constexpr int kMinSyncOffsetMs = -1000;
inline constexpr int kMaxSyncOffsetMs = 1000;
inline constexpr int kSyncOffsetStepMs = 10;
inline constexpr int kVolumeStepPercent = 10;

struct SKaraokeSettings {
    bool bVocalRemoval = false;
    int nKeySemitones = 0;
    int nSyncOffsetMs = 0;  // positive: the graphics later than the audio
    // Vocal removal plays the remaining music in phase on both sides, so that a single
    // speaker (or a mono PA) does not cancel it; false: the remover's stereo output.
    bool bMonoSafeVocals = true;
    int nVolumePercent = 100;  // 0..100, in steps

    bool operator==(const SKaraokeSettings&) const = default;
};

namespace karaoke {

int ClampKey(int nSemitones);
// Clamped and rounded to the nearest step.
int ClampSyncOffset(int nMs);
// A stored value as each setting takes it: integers as written (not numbers give the
// default, out of range is clamped); a switch as true/false or 1/0 (else the default).
int ParseKey(const QVariant& value);
int ParseSyncOffset(const QVariant& value);
// 0..100, rounded to the nearest step; full volume when it is not a number.
int ParseVolume(const QVariant& value);
int ClampVolume(int nPercent);
bool ParseSwitch(const QVariant& value, bool bDefault);

// Reads "VocalRemoval", "KeySemitones", "SyncOffsetMs", "VocalMonoSafe" and "VolumePercent" from
// the group "Settings" of the application's settings and writes the usable values back.
SKaraokeSettings LoadSettings();
void SaveSettings(const SKaraokeSettings& settings);

}  // namespace karaoke
