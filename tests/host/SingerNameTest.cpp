// Names as typed at a sign-up: kept, cleaned with a word about it, or refused with a reason.
#include <string>

#include <gtest/gtest.h>

#include "host/SingerName.h"

namespace host {
namespace {

struct NameCase {
    std::string strInput;
    // An empty strName marks an input that must be refused; bNotice says whether a kept name must
    // come with a notice.
    std::string strName;  // empty: refused
    bool bNotice;
};

TEST(SingerNameTest, CleansOrRefuses) {
    const std::string strSixty(60, 'x');
    // Runs of spaces collapse and the ends are trimmed with no notice. Control characters,
    // including multi-byte ones, become spaces and are then trimmed, with a notice. The
    // 60-character limit counts characters, not bytes: 59 x's followed by two é's keep one é. A
    // cut that ends on a space drops it. A 10000-character input is refused outright rather than
    // cut.
    const NameCase cases[] = {
        {"Anna", "Anna", false},
        {"  Anna   Lee  ", "Anna Lee", false},
        {"Zoë Ånström", "Zoë Ånström", false},
        {"Anna\tLee", "Anna Lee", true},
        {"Anna\nLee\r\n", "Anna Lee", true},
        {std::string("Anna\0Lee", 8), "Anna Lee", true},
        {"\x1b[31mRed", "[31mRed", true},
        {"Line\xe2\x80\xa8sep", "Line sep", true},
        {"C1\xc2\x85next", "C1 next", true},
        {strSixty, strSixty, false},
        {strSixty + "y", strSixty, true},
        {std::string(59, 'x') + " tail", std::string(59, 'x'), true},
        {std::string(59, 'x') + "\xc3\xa9\xc3\xa9", std::string(59, 'x') + "\xc3\xa9", true},
        {"", "", false},
        {"   \t\n ", "", false},
        {"bad \xff byte", "", false},
        {"overlong \xc0\xaf", "", false},
        {"surrogate \xed\xa0\x80", "", false},
        {"cut \xe2\x82", "", false},
        {std::string(10000, 'a'), "", false},
    };
    for (const NameCase& nameCase : cases) {
        // The trace shows at most 80 bytes of the input, so the longest cases stay readable.
        SCOPED_TRACE(nameCase.strInput.substr(0, 80));
        const CleanName clean = CleanSingerName(nameCase.strInput);
        EXPECT_EQ(clean.strName, nameCase.strName);
        if (nameCase.strName.empty()) {
            EXPECT_FALSE(clean.strError.empty());
        } else {
            EXPECT_TRUE(clean.strError.empty()) << clean.strError;
            EXPECT_EQ(!clean.strNotice.empty(), nameCase.bNotice) << clean.strNotice;
            // Cleaning is done once: the result is kept as it is.
            const CleanName again = CleanSingerName(clean.strName);
            EXPECT_EQ(again.strName, clean.strName);
            EXPECT_TRUE(again.strNotice.empty());
        }
    }
}

TEST(SingerNameTest, TheWordsSayWhatHappened) {
    EXPECT_NE(CleanSingerName(std::string(100, 'x')).strNotice.find("cut to its first 60"),
              std::string::npos);
    EXPECT_NE(CleanSingerName("a\tb").strNotice.find("control characters"), std::string::npos);
    EXPECT_NE(CleanSingerName(std::string(10000, 'x')).strError.find("too long"),
              std::string::npos);
    EXPECT_NE(CleanSingerName("\xff").strError.find("UTF-8"), std::string::npos);
    EXPECT_NE(CleanSingerName(" ").strError.find("empty"), std::string::npos);
}

}  // namespace
}  // namespace host
