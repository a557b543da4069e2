// QRandomGenerator::system() reads the kernel's CSPRNG (getrandom).
#include "requests/JoinCode.h"

#include <QRandomGenerator>

namespace requests {

QString NewJoinCode() {
    // sizeof counts the array's terminating zero, so the minus one leaves only the letters, and
    // bounded() picks an index below that count.
    constexpr quint32 nLetters = sizeof(kJoinCodeAlphabet) - 1;
    QString strCode;
    for (int i = 0; i < kJoinCodeLength; ++i) {
        strCode += QLatin1Char(kJoinCodeAlphabet[QRandomGenerator::system()->bounded(nLetters)]);
    }
    return strCode;
}

QString NewPhoneToken() {
    quint32 words[4];
    // Four 32-bit words are 16 bytes, which toHex turns into 32 lowercase hex digits.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

bool SameCode(const QString& strGiven, const QString& strCode) {
    const QByteArray given = strGiven.toUpper().toUtf8();
    const QByteArray code = strCode.toUtf8();
    // A length mismatch marks a difference up front. The loop still runs over the whole stored
    // code, reading missing given bytes as zero.
    unsigned nDiffer = given.size() == code.size() ? 0U : 1U;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char c = i < given.size() ? given[i] : '\0';
        nDiffer |= static_cast<unsigned>(static_cast<unsigned char>(c ^ code[i]));
    }
    // An empty stored code matches nothing.
    return nDiffer == 0 && !code.isEmpty();
}

}  // namespace requests
