// Reading a phone's song request: JSON of a fixed shape, checked field by field.
#include "requests/PhoneInput.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "host/RotationTypes.h"

namespace requests {

namespace {

// JSON numbers are doubles: IDs up to 2^53 are exact, which is far beyond any library.
constexpr double kMaxExactId = 9007199254740992.0;

// C0 controls, DEL and the C1 range, plus the Unicode line and paragraph separators, which act as
// line breaks.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Checks run in order. First, blank after trimming. Then length in code points, counted on the
// untrimmed text; a character outside the BMP counts once. Then each code point, for controls or
// U+FFFD, the replacement character an undecodable byte sequence becomes.
QString NameProblem(const QString& strName) {
    if (strName.trimmed().isEmpty()) {
        return QStringLiteral("Please give your name.");
    }
    const QList<uint> codes = strName.toUcs4();
    if (codes.size() > kMaxPhoneName) {
        return QStringLiteral("That name is too long: at most %1 characters.").arg(kMaxPhoneName);
    }
    for (const uint c : codes) {
        if (IsControl(c)) {
            return QStringLiteral("A name cannot hold control characters.");
        }
        if (c == 0xFFFD) {
            return QStringLiteral("That name has characters that cannot be read.");
        }
    }
    return {};
}

ParsedRequest ParseRequestBody(const QByteArray& body) {
    ParsedRequest parsed;
    // Checked before parsing; a body of exactly kMaxBodyBytes still passes.
    if (body.size() > kMaxBodyBytes) {
        parsed.strError = QStringLiteral("The request is too large.");
        return parsed;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.strError = QStringLiteral("The request is not a JSON object.");
        return parsed;
    }
    const QJsonObject object = document.object();
    // Any key but the three is refused, and only its first 20 characters are echoed back.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != QLatin1String("singer") && it.key() != QLatin1String("track") &&
            it.key() != QLatin1String("key")) {
            parsed.strError = QStringLiteral("Unknown field \"%1\".").arg(it.key().left(20));
            return parsed;
        }
    }
    const QJsonValue singer = object.value(QLatin1String("singer"));
    if (!singer.isString()) {
        parsed.strError = QStringLiteral("Please give your name.");
        return parsed;
    }
    parsed.request.strSinger = singer.toString();
    if (QString strProblem = NameProblem(parsed.request.strSinger); !strProblem.isEmpty()) {
        parsed.strError = strProblem;
        return parsed;
    }
    const QJsonValue track = object.value(QLatin1String("track"));
    // isDouble refuses a missing or non-number track. Otherwise 12.5 fails the floor test, 0 fails
    // the lower bound and 3 passes as track 3.
    const double dTrack = track.toDouble(-1);
    if (!track.isDouble() || dTrack < 1 || dTrack > kMaxExactId || std::floor(dTrack) != dTrack) {
        parsed.strError = QStringLiteral("Please pick a song from the list.");
        return parsed;
    }
    parsed.request.nTrack = static_cast<int64_t>(dTrack);
    const QJsonValue key = object.value(QLatin1String("key"));
    // An absent or null key leaves nKey at 0. A non-number key fails isDouble. A number passes
    // only when whole and no further than host::kMaxKey from zero, e.g. -2 gives nKey -2.
    if (!key.isUndefined() && !key.isNull()) {
        const double dKey = key.toDouble(1000);
        if (!key.isDouble() || std::floor(dKey) != dKey || std::fabs(dKey) > host::kMaxKey) {
            parsed.strError =
                QStringLiteral("The key must be a whole number from -%1 to %1.").arg(host::kMaxKey);
            return parsed;
        }
        parsed.request.nKey = static_cast<int>(dKey);
    }
    // Every earlier return leaves bOk false with strError set.
    parsed.bOk = true;
    return parsed;
}

}  // namespace requests
