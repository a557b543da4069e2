// The night's join code and the phones' tokens, both from the system's CSPRNG.
#pragma once

#include <QByteArray>
#include <QString>

namespace requests {

inline constexpr int kJoinCodeLength = 6;
// Letters and digits a person reads back without doubt (no 0/O, 1/I/L).
inline constexpr char kJoinCodeAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

QString NewJoinCode();
// 128 random bits as 32 hex digits: a phone's proof that it made a request.
QString NewPhoneToken();
// Compares in time independent of where the texts differ; case of letters ignored.
bool SameCode(const QString& strGiven, const QString& strCode);

}  // namespace requests
