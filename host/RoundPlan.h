// The fair rotation as plain computation over what the store read: which turns come, how
// long each singer waits, where the round goes on after the list changed.
#pragma once

#include <cstdint>
#include <vector>

#include "host/RotationTypes.h"

namespace host {

// Everyone in list order with their queues; nCursor is the index of the first singer who
// has not had their turn this round (0 when a round starts at the top).
struct Round {
    std::vector<Singer> singers;
    std::vector<std::vector<QueuedSong>> queues;  // by index in singers
    size_t nCursor = 0;
};

// The turns: the rest of this round from the cursor, then whole rounds from the top, each
// giving every singer present their next song. bCountAway: away singers as if back.
std::vector<Turn> PlanTurns(const Round& round, size_t nCount, bool bCountAway);

// Each singer's wait for the turns planned before their first one, in list order.
std::vector<SingerWait> PlanWaits(const Round& round, int64_t nCurrentLeftMs,
                                  int64_t nDefaultSongMs);

// Moves nId to nIndex of ids (the end when past it).
void MoveId(std::vector<int64_t>& ids, int64_t nId, size_t nIndex);

// After the list changed: the singer the round goes on from, right after the last of those
// who had their turn (done), wherever the change put them; 0 for the top.
int64_t CursorAfter(const std::vector<int64_t>& ids, const std::vector<int64_t>& done);

}  // namespace host
