// Parsing what a song remembers: nothing stored counts as 0, anything unreadable too (and is
// said), anything out of range is brought in (and said).
#include "player/app/SongRecall.h"

#include <algorithm>
#include <cmath>

#include <QSettings>
#include <QStringList>

#include "player/app/KaraokeSettings.h"

namespace songrecall {

namespace {

// A plus sign is added only for positive values, so 2 gives "+2", 0 gives "0", and -3 keeps the
// minus from QString::number.
QString Signed(int n) {
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

}  // namespace

// A missing text leaves every field at its default (value 0, nothing flagged). Text that is no
// number sets only bMalformed. Anything else is clamped, rounded to a step and flagged. For
// example, tempo "12" with range -25..25 and step 5 becomes 12/5 = 2.4, rounded to 2, times 5 =
// 10, with bClamped set.
SRecalledValue ParseValue(const std::optional<std::string>& text, int nMin, int nMax, int nStep) {
    SRecalledValue value;
    if (!text.has_value()) {
        return value;
    }
    bool bNumber = false;
    const double d = QString::fromStdString(*text).trimmed().toDouble(&bNumber);
    // NaN or infinity counts as unreadable rather than as out of range.
    if (!bNumber || !std::isfinite(d)) {
        value.bMalformed = true;
        return value;
    }
    value.bStored = true;
    const double dInRange = std::clamp(d, static_cast<double>(nMin), static_cast<double>(nMax));
    // std::round rounds halves away from zero: 12.5 gives 2.5 and then 15, while -12.5 gives -15.
    const int nStepped = static_cast<int>(std::round(dInRange / nStep)) * nStep;
    // Rounding can step past an end that is not a multiple of the step: with max 8 and step 5, 8
    // rounds to 10 and is held at 8 here.
    value.nValue = std::clamp(nStepped, nMin, nMax);
    // The comparison is with the parsed number, so for the key "3.0" is not clamped but "3.2" is.
    value.bClamped = static_cast<double>(value.nValue) != d;
    return value;
}

// The three fields are parsed independently: one unreadable field does not affect the others.
SRecalledSong Parse(const library::SongMemoryRow& row) {
    SRecalledSong song;
    song.key = ParseValue(row.key, kMinKeySemitones, kMaxKeySemitones, 1);
    song.tempo = ParseValue(row.tempo, kMinTempoPercent, kMaxTempoPercent, kTempoStepPercent);
    song.sync = ParseValue(row.sync, kMinSyncOffsetMs, kMaxSyncOffsetMs, kSyncOffsetStepMs);
    return song;
}

// A clamped value can appear twice. For example, key 2 and tempo "12" give "Key +2, tempo +10 %,
// as last time; tempo out of range, brought in".
QString Notice(const SRecalledSong& song) {
    QStringList restored;
    QStringList problems;
    auto add = [&](const SRecalledValue& value, const QString& strName, const QString& strText) {
        // A value of 0 is the default, so a stored 0, or one clamped to 0, is not listed as
        // restored.
        if (value.nValue != 0) {
            restored << strText;
        }
        // ParseValue never sets both flags on one value, so at most one problem is listed per
        // value.
        if (value.bClamped) {
            problems << QStringLiteral("%1 out of range, brought in").arg(strName);
        } else if (value.bMalformed) {
            problems << QStringLiteral("%1 unreadable, left at 0").arg(strName);
        }
    };
    add(song.key, QStringLiteral("key"), QStringLiteral("key %1").arg(Signed(song.key.nValue)));
    add(song.tempo, QStringLiteral("tempo"),
        QStringLiteral("tempo %1 %").arg(Signed(song.tempo.nValue)));
    add(song.sync, QStringLiteral("lyrics timing"),
        QStringLiteral("lyrics %1 ms").arg(Signed(song.sync.nValue)));
    QString strNotice;
    if (!restored.isEmpty()) {
        strNotice = restored.join(QStringLiteral(", ")) + QStringLiteral(", as last time");
    }
    if (!problems.isEmpty()) {
        strNotice += (strNotice.isEmpty() ? QString() : QStringLiteral("; ")) +
                     problems.join(QStringLiteral("; "));
    }
    if (!strNotice.isEmpty()) {
        // Only the first character is capitalised: "key" becomes "Key".
        strNotice[0] = strNotice[0].toUpper();
    }
    return strNotice;
}

// The value read, with true passed to ParseSwitch as its fallback, is written straight back and
// synced. The stored setting therefore always holds the boolean in use.
bool LoadPerSong() {
    QSettings settings;
    const QString strKey = QStringLiteral("Settings/RememberPerSong");
    const bool bPerSong = karaoke::ParseSwitch(settings.value(strKey), true);
    settings.setValue(strKey, bPerSong);
    settings.sync();
    return bPerSong;
}

}  // namespace songrecall
