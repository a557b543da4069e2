/*
 * Drives a rotation through a repeatable run of writes and renders everything it holds as text.
 * ApplyScriptStep seeds a number stream from the step number and draws each choice from it, so a
 * given step applied to a given rotation state makes the same choices on every run. Which
 * operation it picks also depends on how many singers and songs the rotation holds at that moment.
 * Snapshot reads singers, their queues, the next six turns and the history into one string, so two
 * rotations can be compared for equality.
 */
#include "tests/host/RotationScript.h"

#include <vector>

namespace host {

namespace {

// Adds a constant, then applies two rounds of xor-shift and multiply and a final xor-shift. All
// arithmetic wraps modulo 2^64, and equal inputs give equal outputs.
uint64_t Mix(uint64_t n) {
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

}  // namespace

void ApplyScriptStep(CRotation& rotation, uint64_t nStep, const std::string& strFolder) {
    uint64_t nRandom = Mix(nStep);
    // Each draw returns the current value modulo nCount, in the range 0..nCount-1, then advances
    // the stream. nCount must be nonzero, and every caller below first checks that what it counts
    // is not empty.
    const auto pick = [&](uint64_t nCount) {
        const uint64_t n = nRandom % nCount;
        nRandom = Mix(nRandom);
        return n;
    };
    const std::vector<Singer> singers = rotation.Singers();
    // Few singers at first, so the early steps build a night.
    const uint64_t nKind = singers.size() < 3 ? pick(2) : pick(12);
    // nKind 0 adds a singer, and an empty rotation does so too because there is nobody to pick.
    // With 2 singers, pick(2) gives 0 or 1, so about half the steps add a singer; with 3 or more,
    // only 1 step in 12 does.
    if (nKind == 0 || singers.empty()) {
        rotation.AddSinger("Singer " + std::to_string(pick(6)));
        return;
    }
    const Singer& singer = singers[pick(singers.size())];
    // The queue is read once, before the switch, so every case sees it as it stood at the start of
    // the step.
    const std::vector<QueuedSong> queue = rotation.Queue(singer.nId);
    switch (nKind) {
        case 1:
        case 2:
        case 3: {
            SongRequest request;
            request.strPath = strFolder + "/song-" + std::to_string(nStep) + ".cdg";
            // pick(7) gives 0..6, so the key spans -3..3.
            request.nKey = static_cast<int>(pick(7)) - 3;
            rotation.AddSong(singer.nId, request);
            return;
        }
        case 4:
            rotation.RenameSinger(singer.nId, "Renamed " + std::to_string(nStep));
            return;
        case 5:
            // A singer is removed only when five or more are present, so removal never leaves
            // fewer than four; smaller nights toggle away instead.
            if (singers.size() > 4) {
                rotation.RemoveSinger(singer.nId);
            } else {
                rotation.SetAway(singer.nId, !singer.bAway);
            }
            return;
        case 6:
            rotation.MoveSinger(singer.nId, pick(singers.size()));
            return;
        case 7:
            rotation.MoveToNext(singer.nId);
            return;
        case 8:
            if (!queue.empty()) {
                // The key drawn is pick(9) - 4, in the range -4..4.
                rotation.SetKey(queue[pick(queue.size())].nId, static_cast<int>(pick(9)) - 4);
            } else {
                rotation.SetAway(singer.nId, !singer.bAway);
            }
            return;
        case 9:
            // With two or more songs, the last one moves to the front. A single song is removed or
            // skipped with even odds. A singer with no songs is marked present.
            if (queue.size() > 1) {
                rotation.MoveSong(queue.back().nId, 0);
            } else if (!queue.empty() && pick(2) == 0) {
                rotation.RemoveSong(queue.front().nId);
            } else if (!queue.empty()) {
                rotation.SkipSong(queue.front().nId);
            } else {
                rotation.SetAway(singer.nId, false);
            }
            return;
        default:
            // Covers kinds 10 and 11. Whatever is playing is finished, stopped 1 time in 4;
            // otherwise the next turn starts. If nothing can start, a late singer is added so that
            // later steps have someone to act on.
            if (const auto current = rotation.Current()) {
                rotation.Finish(current->nId, pick(4) == 0 ? EOutcome::Stopped : EOutcome::Sung);
            } else if (!rotation.StartNext()) {
                rotation.AddSinger("Late " + std::to_string(nStep));
            }
            return;
    }
}

std::string Snapshot(CRotation& rotation) {
    std::string strText;
    for (const Singer& singer : rotation.Singers()) {
        strText += "singer " + std::to_string(singer.nId) + " " + singer.strLabel +
                   (singer.bAway ? " away" : "") + (singer.bDoneThisRound ? " done" : "") + "\n";
        for (const QueuedSong& song : rotation.Queue(singer.nId)) {
            strText += "  song " + std::to_string(song.nId) + " " + song.strPath + " key " +
                       std::to_string(song.nKey) + "\n";
        }
    }
    // Only the next six turns are listed.
    for (const Turn& turn : rotation.NextTurns(6)) {
        strText +=
            "turn " + std::to_string(turn.singer.nId) + " " + std::to_string(turn.song.nId) + "\n";
    }
    // A performance still under way has no end time and no outcome, printed as an empty end and
    // the word singing.
    for (const Performance& done : rotation.History()) {
        strText += "sang " + std::to_string(done.nId) + " " + done.strSingerName + " " +
                   done.strPath + " key " + std::to_string(done.nKey) + " " +
                   std::to_string(done.nStartedAt) + "-" +
                   (done.nEndedAt ? std::to_string(*done.nEndedAt) : "") + " " +
                   (done.outcome ? OutcomeText(*done.outcome) : "singing") + "\n";
    }
    return strText;
}

}  // namespace host
