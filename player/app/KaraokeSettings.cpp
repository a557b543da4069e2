// The karaoke settings: parsing, clamping and the settings store.
#include "player/app/KaraokeSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QSettings>

namespace karaoke {

namespace {

const QString kVocalRemovalKey = QStringLiteral("Settings/VocalRemoval");
const QString kKeySemitonesKey = QStringLiteral("Settings/KeySemitones");
const QString kSyncOffsetKey = QStringLiteral("Settings/SyncOffsetMs");
const QString kMonoSafeKey = QStringLiteral("Settings/VocalMonoSafe");
const QString kVolumeKey = QStringLiteral("Settings/VolumePercent");

// An integer written as one (blanks around it allowed); false otherwise. Values beyond
// int are kept at its ends, so that clamping still gives the nearest end.
bool ParseInt(const QVariant& value, int* pn) {
    bool bNumber = false;
    // Parses the trimmed text in base 10, so " 12 " gives 12, while "12x" or empty text fails and
    // the caller falls back to its default.
    const qlonglong n = value.toString().trimmed().toLongLong(&bNumber);
    if (!bNumber) {
        return false;
    }
    *pn = static_cast<int>(std::clamp<qlonglong>(n, INT_MIN, INT_MAX));
    return true;
}

}  // namespace

int ClampKey(int nSemitones) {
    return std::clamp(nSemitones, kMinKeySemitones, kMaxKeySemitones);
}

int ClampSyncOffset(int nMs) {
    const int nClamped = std::clamp(nMs, kMinSyncOffsetMs, kMaxSyncOffsetMs);
    // Rounds to the nearest step after clamping: 1234 clamps to 1000 and stays 1000; 15 gives 1.5,
    // which std::round takes away from zero to 2, so 20; and -15 gives -20.
    const double dSteps = std::round(static_cast<double>(nClamped) / kSyncOffsetStepMs);
    return static_cast<int>(dSteps) * kSyncOffsetStepMs;
}

int ParseKey(const QVariant& value) {
    int n = 0;
    return ParseInt(value, &n) ? ClampKey(n) : 0;
}

int ParseSyncOffset(const QVariant& value) {
    int n = 0;
    return ParseInt(value, &n) ? ClampSyncOffset(n) : 0;
}

int ClampVolume(int nPercent) {
    const int nClamped = std::clamp(nPercent, 0, 100);
    // Same rounding as the sync offset, with steps of 10 percent: 45 gives 4.5, rounded to 5, so
    // 50; 44 gives 40.
    return static_cast<int>(std::round(static_cast<double>(nClamped) / kVolumeStepPercent)) *
           kVolumeStepPercent;
}

int ParseVolume(const QVariant& value) {
    int n = 0;
    return ParseInt(value, &n) ? ClampVolume(n) : 100;
}

bool ParseSwitch(const QVariant& value, bool bDefault) {
    const QString str = value.toString().trimmed().toLower();
    // Compares after lowercasing and trimming, so "TRUE" and " 1 " count as true; any other text,
    // such as "yes", gives bDefault.
    if (str == QLatin1String("true") || str == QLatin1String("1")) {
        return true;
    }
    if (str == QLatin1String("false") || str == QLatin1String("0")) {
        return false;
    }
    return bDefault;
}

SKaraokeSettings LoadSettings() {
    SKaraokeSettings result;
    {
        QSettings settings;
        result.bVocalRemoval = ParseSwitch(settings.value(kVocalRemovalKey), false);
        result.nKeySemitones = ParseKey(settings.value(kKeySemitonesKey, 0));
        result.nSyncOffsetMs = ParseSyncOffset(settings.value(kSyncOffsetKey, 0));
        result.bMonoSafeVocals = ParseSwitch(settings.value(kMonoSafeKey), true);
        result.nVolumePercent = ParseVolume(settings.value(kVolumeKey, 100));
    }
    // Writing back replaces unusable or out-of-range stored values by the ones in use: a stored
    // SyncOffsetMs of 1234 becomes 1000, and "abc" for VolumePercent becomes 100.
    SaveSettings(result);
    return result;
}

void SaveSettings(const SKaraokeSettings& values) {
    QSettings settings;
    settings.setValue(kVocalRemovalKey, values.bVocalRemoval);
    settings.setValue(kKeySemitonesKey, values.nKeySemitones);
    settings.setValue(kSyncOffsetKey, values.nSyncOffsetMs);
    settings.setValue(kMonoSafeKey, values.bMonoSafeVocals);
    settings.setValue(kVolumeKey, values.nVolumePercent);
    // sync writes the values to permanent storage at once instead of waiting until later.
    settings.sync();
}

}  // namespace karaoke
