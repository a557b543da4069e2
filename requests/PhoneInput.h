// What a phone sends, read and checked: the body of a song request and a singer's name.
// Qt Core only, so the fuzz target and the tests reach it without a server.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace requests {

// Longest body read at all, in bytes: larger ones get 413 before any parsing.
inline constexpr qsizetype kMaxBodyBytes = 4096;
// Longest name a phone may give, in characters (the singers' screen shows it whole).
inline constexpr qsizetype kMaxPhoneName = 40;
// Longest search text looked at, in characters; the rest is ignored.
inline constexpr qsizetype kMaxSearchText = 100;

struct PhoneRequest {
    QString strSinger;
    int64_t nTrack = 0;
    int nKey = 0;
};

struct ParsedRequest {
    bool bOk = false;
    PhoneRequest request;
    QString strError;  // in words, for the phone's screen, when refused
};

// Why a name is refused, or empty when it may be used: empty, too long, control characters.
QString NameProblem(const QString& strName);

// A POST /api/requests body: {"singer": NAME, "track": ID, "key": N} with "key" optional
// (semitones, within host::kMaxKey either way). Anything else is refused with a word.
ParsedRequest ParseRequestBody(const QByteArray& body);

}  // namespace requests
