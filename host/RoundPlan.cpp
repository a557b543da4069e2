// One song per singer per round: a pass down the list gives each singer present at most
// one turn.
#include "host/RoundPlan.h"

#include <algorithm>
#include <map>

namespace host {

std::vector<Turn> PlanTurns(const Round& round, size_t nCount, bool bCountAway) {
    std::vector<Turn> turns;
    std::vector<size_t> used(round.singers.size(), 0);
    const auto pass = [&](size_t nFrom) {
        bool bAny = false;
        for (size_t i = nFrom; i < round.singers.size() && turns.size() < nCount; ++i) {
            if ((round.singers[i].bAway && !bCountAway) || used[i] >= round.queues[i].size()) {
                continue;
            }
            bAny = true;
            turns.push_back({round.singers[i], round.queues[i][used[i]++]});
        }
        return bAny;
    };
    pass(round.nCursor);
    while (turns.size() < nCount && pass(0)) {
    }
    return turns;
}

std::vector<SingerWait> PlanWaits(const Round& round, int64_t nCurrentLeftMs,
                                  int64_t nDefaultSongMs) {
    // Every singer's first turn is among the first as many turns as there are singers.
    const std::vector<Turn> turns = PlanTurns(round, round.singers.size(), false);
    std::map<int64_t, std::pair<int64_t, bool>> firstTurn;
    int64_t nAhead = std::max<int64_t>(nCurrentLeftMs, 0);
    bool bGuessed = false;
    for (const Turn& turn : turns) {
        firstTurn.emplace(turn.singer.nId, std::make_pair(nAhead, bGuessed));
        nAhead += turn.song.nLengthMs.value_or(nDefaultSongMs);
        bGuessed = bGuessed || !turn.song.nLengthMs;
    }
    std::vector<SingerWait> waits;
    for (const Singer& singer : round.singers) {
        SingerWait wait;
        wait.singer = singer;
        const auto it = firstTurn.find(singer.nId);
        if (it != firstTurn.end()) {
            wait.bWaiting = true;
            wait.nWaitMs = it->second.first;
            wait.bLengthGuessed = it->second.second;
        }
        waits.push_back(std::move(wait));
    }
    return waits;
}

void MoveId(std::vector<int64_t>& ids, int64_t nId, size_t nIndex) {
    std::erase(ids, nId);
    ids.insert(ids.begin() + static_cast<ptrdiff_t>(std::min(nIndex, ids.size())), nId);
}

int64_t CursorAfter(const std::vector<int64_t>& ids, const std::vector<int64_t>& done) {
    size_t nAfter = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (std::find(done.begin(), done.end(), ids[i]) != done.end()) {
            nAfter = i + 1;
        }
    }
    // Past the end, the next round starts at the top.
    return nAfter < ids.size() ? ids[nAfter] : 0;
}

}  // namespace host
