// What a phone sends, without a server: request bodies, names, the route table's matching,
// the rate window, the join code and the QR picture.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "requests/JoinCode.h"
#include "requests/PhoneInput.h"
#include "requests/QrCode.h"
#include "requests/RateLimiter.h"
#include "requests/RouteTable.h"

namespace requests {
namespace {

// Each row is run through ParseRequestBody. A row expected to fail must also carry an error text
// and one expected to pass must carry none; track and key are checked only on passing rows.
TEST(PhoneInputTest, RequestBodies) {
    // 9007199254740992 is 2^53, the largest of the integers a double holds in an unbroken run, and
    // it passes while 1e300 fails. Ids must be positive whole numbers; a key of -12 passes, -13
    // fails, and a null key reads as 0.
    const struct {
        const char* pszWhat;
        QByteArray body;
        bool bOk;
        int64_t nTrack;
        int nKey;
    } kCases[] = {
        {"plain", R"({"singer":"Ann","track":7})", true, 7, 0},
        {"with a key", R"({"singer":"Ann","track":7,"key":-12})", true, 7, -12},
        {"a null key", R"({"singer":"Ann","track":7,"key":null})", true, 7, 0},
        {"the largest id", R"({"singer":"Ann","track":9007199254740992})", true, 9007199254740992,
         0},
        {"an id past exact numbers", R"({"singer":"Ann","track":1e300})", false, 0, 0},
        {"a zero id", R"({"singer":"Ann","track":0})", false, 0, 0},
        {"a negative id", R"({"singer":"Ann","track":-4})", false, 0, 0},
        {"a fractional id", R"({"singer":"Ann","track":4.5})", false, 0, 0},
        {"a key past an octave", R"({"singer":"Ann","track":7,"key":-13})", false, 0, 0},
        {"no singer", R"({"track":7})", false, 0, 0},
        {"a singer as a number", R"({"singer":5,"track":7})", false, 0, 0},
        {"an array", R"([{"singer":"Ann","track":7}])", false, 0, 0},
        {"a truncated object", R"({"singer":"Ann","track":7)", false, 0, 0},
        {"an extra field", R"({"singer":"Ann","track":7,"skip":true})", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"too large", QByteArray(kMaxBodyBytes + 1, ' '), false, 0, 0},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszWhat);
        const ParsedRequest parsed = ParseRequestBody(row.body);
        EXPECT_EQ(parsed.bOk, row.bOk);
        EXPECT_EQ(parsed.strError.isEmpty(), row.bOk);
        if (row.bOk) {
            EXPECT_EQ(parsed.request.nTrack, row.nTrack);
            EXPECT_EQ(parsed.request.nKey, row.nKey);
        }
    }
}

// NameProblem gives an empty string for an accepted name; otherwise its message must hold the
// row's word.
TEST(PhoneInputTest, NamesAreRefusedWithAWord) {
    const struct {
        QString strName;
        const char* pszWord;  // empty: accepted
    } kCases[] = {
        {QStringLiteral("Ann"), ""},
        {QString(40, QLatin1Char('x')), ""},
        {QString(41, QLatin1Char('x')), "too long"},
        // Forty characters outside the basic plane are eighty UTF-16 units: still accepted.
        {QString::fromUcs4(std::u32string(40, U'\U0001F3A4').c_str(), 40), ""},
        {QStringLiteral("Ann\x01"), "control"},
        {QStringLiteral("Ann\u0085"), "control"},
        {QStringLiteral("Ann\u2028Bo"), "control"},
        {QStringLiteral("Ann\x7F"), "control"},
        {QString(), "your name"},
        {QStringLiteral("   "), "your name"},
        {QStringLiteral("<script>alert(1)</script>"), ""},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.strName.toStdString());
        // U+0085, U+2028 and DEL (0x7F) are refused like the C0 control 0x01. A null QString and a
        // name of only spaces both ask for "your name", while markup passes as ordinary text.
        const QString strProblem = NameProblem(row.strName);
        if (*row.pszWord == '\0') {
            EXPECT_TRUE(strProblem.isEmpty()) << strProblem.toStdString();
        } else {
            EXPECT_TRUE(strProblem.contains(QLatin1String(row.pszWord)))
                << strProblem.toStdString();
        }
    }
}

// MatchRoute gives the matched route or null, sets bOtherMethod when the path exists only under
// another method, and gives the parsed id for routes that take one.
TEST(PhoneInputTest, RoutesMatchOnlyTheirExactPaths) {
    const struct {
        EMethod method;
        const char* pszPath;
        bool bFound;
        bool bOtherMethod;
        int64_t nId;
    } kCases[] = {
        {EMethod::Get, "/", true, false, 0},
        {EMethod::Get, "/api/search", true, false, 0},
        {EMethod::Post, "/api/search", false, true, 0},
        {EMethod::Delete, "/api/requests/42", true, false, 42},
        {EMethod::Delete, "/api/requests/042", false, false, 0},
        {EMethod::Delete, "/api/requests/4a", false, false, 0},
        {EMethod::Delete, "/api/requests/", false, false, 0},
        {EMethod::Delete, "/api/requests/1234567890123456", false, false, 0},
        {EMethod::Get, "/api/requests/42", false, true, 0},
        {EMethod::Get, "/api/search/", false, false, 0},
        {EMethod::Get, "/API/search", false, false, 0},
        {EMethod::Other, "/", false, true, 0},
    };
    // Ids with a leading zero, a letter, no digits or sixteen digits are not matched, and neither
    // is a trailing slash or an upper-case path. A POST to search, a GET of a request id and the
    // Other method on "/" report bOtherMethod instead.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszPath);
        const RouteMatch match = MatchRoute(row.method, row.pszPath);
        EXPECT_EQ(match.pRoute != nullptr, row.bFound);
        EXPECT_EQ(match.bOtherMethod, row.bOtherMethod);
        EXPECT_EQ(match.nId, row.nId);
    }
}

// Each key gets three allowances in a 60000 ms window, and the time of each call is passed in.
TEST(PhoneInputTest, TheRateWindowSlides) {
    CRateLimiter limiter(3, 60000);
    EXPECT_TRUE(limiter.Allow(QStringLiteral("a"), 0));
    EXPECT_TRUE(limiter.Allow(QStringLiteral("a"), 10000));
    EXPECT_TRUE(limiter.Allow(QStringLiteral("a"), 20000));
    EXPECT_FALSE(limiter.Allow(QStringLiteral("a"), 30000));
    EXPECT_TRUE(limiter.Allow(QStringLiteral("b"), 30000));
    // The refused one was not counted: the first leaves the window at 60 s.
    EXPECT_FALSE(limiter.Allow(QStringLiteral("a"), 59999));
    // At 60000 the entry from 0 has left, since an entry at t counts only while the time is below
    // t + 60000; that leaves 10000, 20000 and 60000. At 60001 the entry at 10000 still counts, so
    // a fourth is refused, and by 200000 all have left.
    EXPECT_TRUE(limiter.Allow(QStringLiteral("a"), 60000));
    EXPECT_FALSE(limiter.Allow(QStringLiteral("a"), 60001));
    EXPECT_TRUE(limiter.Allow(QStringLiteral("a"), 200000));
}

// Two hundred codes are drawn. Each must have kJoinCodeLength characters, all from
// kJoinCodeAlphabet, and SameCode must ignore letter case but refuse a shorter or a longer code.
TEST(PhoneInputTest, JoinCodesAreSixReadableCharactersAndVary) {
    std::set<QString> codes;
    for (int i = 0; i < 200; ++i) {
        const QString strCode = NewJoinCode();
        ASSERT_EQ(strCode.size(), kJoinCodeLength);
        for (const QChar c : strCode) {
            EXPECT_NE(std::string(kJoinCodeAlphabet).find(c.toLatin1()), std::string::npos);
        }
        codes.insert(strCode);
        EXPECT_TRUE(SameCode(strCode.toLower(), strCode));
        EXPECT_FALSE(SameCode(strCode.left(5), strCode));
        EXPECT_FALSE(SameCode(strCode + QLatin1Char('A'), strCode));
    }
    // More than 195 distinct codes out of 200 allows for a few chance repeats. Two empty codes
    // never count as the same code, and phone tokens are 32 characters with two draws differing.
    EXPECT_GT(codes.size(), 195U);
    EXPECT_FALSE(SameCode(QString(), QString()));
    EXPECT_NE(NewPhoneToken(), NewPhoneToken());
    EXPECT_EQ(NewPhoneToken().size(), 32);
}

// A short join URL must give a square image at least 720 pixels wide.
TEST(PhoneInputTest, TheQrCodeIsLargeSharpAndHasItsQuietZone) {
    const QImage image = QrImage(QStringLiteral("http://192.168.1.20:8480/?code=ABCDEF"));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 720);
    EXPECT_EQ(image.width(), image.height());
    // Version 3 (29 modules) plus 4 each side: a whole number of pixels per module.
    EXPECT_EQ(image.width() % 37, 0);
    // nModule is the number of pixels per module. On the diagonal, 4·nModule − 1 is the last
    // quiet-zone pixel, which must be white, and 4·nModule is the first module; at 740 pixels, for
    // example, that is 20 per module and probes at 79 and 80.
    const int nModule = image.width() / 37;
    EXPECT_EQ(qGray(image.pixel(nModule * 4 - 1, nModule * 4 - 1)), 255);
    // The finder pattern's corner is dark.
    EXPECT_EQ(qGray(image.pixel(nModule * 4, nModule * 4)), 0);
    // 8000 bytes are more than a QR code can hold, so QrImage returns a null image.
    EXPECT_TRUE(QrImage(QString(8000, QLatin1Char('x'))).isNull());
}

}  // namespace
}  // namespace requests
