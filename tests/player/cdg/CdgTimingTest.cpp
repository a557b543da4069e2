// The due rule and its count: the count is exactly the packets the rule calls due, at the
// packets' own times, just after them, and far from any packet.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "player/cdg/CdgTiming.h"

namespace {

// The count by the rule alone, one packet at a time.
int64_t CountByTheRule(double dSeconds) {
    int64_t n = 0;
    while (IsCdgPacketDue(n, dSeconds)) {
        ++n;
    }
    return n;
}

TEST(CdgTiming, PacketTimesFollowTheSectorRate) {
    EXPECT_EQ(kCdgPacketsPerSecond, 300);
    EXPECT_DOUBLE_EQ(CdgPacketTime(300), 1.0);
    EXPECT_DOUBLE_EQ(CdgPacketTime(75), 0.25);
    EXPECT_EQ(CdgPacketTime(0), 0.0);
}

TEST(CdgTiming, APacketIsDueOnlyOnceItsTimeHasPassed) {
    EXPECT_FALSE(IsCdgPacketDue(0, 0.0));
    EXPECT_TRUE(IsCdgPacketDue(0, 1e-9));
    EXPECT_FALSE(IsCdgPacketDue(10, 10 / 300.0)) << "not yet at exactly its time";
    EXPECT_TRUE(IsCdgPacketDue(10, std::nextafter(10 / 300.0, 1.0)));
}

TEST(CdgTiming, TheCountIsThePacketsTheRuleCallsDue) {
    for (int64_t n = 0; n < 3000; ++n) {
        const double t = CdgPacketTime(n);
        ASSERT_EQ(CdgPacketsDueAt(t), n) << "at packet " << n << "'s own time";
        ASSERT_EQ(CdgPacketsDueAt(std::nextafter(t, 1e9)), n + 1) << "just after packet " << n;
    }
    // Times off the packet grid, such as the frame times of a video.
    for (int fps : {24, 25, 30, 60}) {
        for (int k = 0; k < 5 * fps; ++k) {
            const double t = static_cast<double>(k) / fps;
            ASSERT_EQ(CdgPacketsDueAt(t), CountByTheRule(t)) << k << " / " << fps;
        }
    }
    // Hours in, where 300 t is large.
    for (const double t : {3600.0, 3600.0 + 1 / 300.0, 4 * 3600 + 0.123456789}) {
        const int64_t n = CdgPacketsDueAt(t);
        EXPECT_TRUE(IsCdgPacketDue(n - 1, t)) << t;
        EXPECT_FALSE(IsCdgPacketDue(n, t)) << t;
    }
}

TEST(CdgTiming, TimesOutsideATrackCountSafely) {
    EXPECT_EQ(CdgPacketsDueAt(0.0), 0);
    EXPECT_EQ(CdgPacketsDueAt(-5.0), 0);
    EXPECT_EQ(CdgPacketsDueAt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(CdgPacketsDueAt(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(CdgPacketsDueAt(std::numeric_limits<double>::infinity()),
              std::numeric_limits<int64_t>::max());
}

}  // namespace
