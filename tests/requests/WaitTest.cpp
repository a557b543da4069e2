// The phones' estimated wait: the rest of the song being sung as the player tells it, and
// without word from the player the usual length less the time since the song started.
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tests/requests/ServerFixture.h"

namespace requests {
namespace {

class WaitTest : public ServerFixture {
protected:
    // Seconds until the first turn to come, as the phones read it.
    int FirstWait() {
        const QJsonObject view =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(Api("GET", "/api/rotation", {}, {}, "127.0.7.9").strBody))
                .object();
        const QJsonArray turns = view[QStringLiteral("turns")].toArray();
        EXPECT_FALSE(turns.isEmpty());
        return turns.isEmpty() ? -1 : turns[0][QStringLiteral("wait")].toInt();
    }
};

TEST_F(WaitTest, TheWaitFollowsWhatThePlayerSaysIsLeft) {
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(Ask("Ann", TrackId("Halo"), "127.0.7.1").nStatus, 201);
    ASSERT_EQ(Ask("Bob", TrackId("Africa"), "127.0.7.2").nStatus, 201);
    // Ann's song started long ago by the rotation's clock: the usual length is over.
    const std::optional<host::Performance> current = m_pRotation->StartNext();
    ASSERT_TRUE(current);
    EXPECT_EQ(FirstWait(), 0);

    m_pServer->SetSongLeft(current->nId, 90000);
    Sync();
    const int nWait = FirstWait();
    EXPECT_LE(nWait, 90);
    EXPECT_GE(nWait, 85) << "the measure's age counts, not more";

    // Word about another song (one that has ended) does not count for this one.
    m_pServer->SetSongLeft(current->nId + 1000, 90000);
    Sync();
    EXPECT_EQ(FirstWait(), 0);
}

}  // namespace
}  // namespace requests
