// CNightController: turns the host's clicks, the countdown between songs and the ends of
// tracks into "load this song" decisions, so that whatever comes in whatever order, no
// song plays twice and none is passed over. No Qt, no widgets: the host window feeds it
// events and carries out what it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/Rotation.h"

namespace host {

struct NightSettings {
    int64_t nCountdownMs = 30000;  // between songs
    bool bAutoPlay = false;        // the next song starts when the countdown ends
};

enum class ENightPhase {
    Idle,       // nobody can sing
    Countdown,  // between songs, counting down to the next turn
    Held,       // between songs, the countdown stopped by the host (or at its end, no auto-play)
    Loading,    // a song was handed to the player, which has not said it started
    Playing,    // a song is being sung
};

// What the window is to do now.
struct NightAction {
    enum class EKind {
        None,
        Load,     // open and play performance.strPath in performance.nKey
        Missing,  // the next turn's file is gone: ask the host whether to skip it
        Problem,  // the rotation could not be used (strProblem); busy: tried again by Tick
    };
    EKind kind = EKind::None;
    Performance performance;   // Load
    std::optional<Turn> turn;  // Missing
    std::string strProblem;    // Problem
    bool bBusy = false;        // Problem: the database is held by another program
};

// UI thread only (one thread at a time, as its rotation). Times are milliseconds of a
// steady clock the caller reads.
class CNightController {
public:
    // fileThere tells whether a track's file can be opened (tests give their own).
    CNightController(CRotation& rotation, const NightSettings& settings,
                     std::function<bool(const std::string&)> fileThere);

    void SetSettings(const NightSettings& settings, int64_t nNowMs);
    const NightSettings& Settings() const { return m_settings; }

    ENightPhase Phase() const { return m_phase; }
    // Left of the countdown (Countdown and Held), rounded up to whole seconds by the caller.
    int64_t RemainingMs(int64_t nNowMs) const;
    // The song being sung or loaded.
    std::optional<Performance> Current() const { return m_current; }

    // The countdown's clock; starts the next song when it runs out with auto-play on, and
    // retries what the database refused while busy.
    NightAction Tick(int64_t nNowMs);
    // "Start now": the next turn starts at once (nothing while a song loads or plays).
    NightAction StartNow(int64_t nNowMs);
    // "Hold" stops the countdown; "Resume" runs it again from where it stood.
    void Hold(int64_t nNowMs);
    void Resume(int64_t nNowMs);
    // A song or singer was added, moved or removed: from Idle the countdown begins.
    NightAction QueueChanged(int64_t nNowMs);

    // The player opened the song of a Load as track nSerial; false: it could not, and the
    // song ends as skipped, the countdown held.
    void Loaded(int64_t nPerformance, std::optional<uint64_t> nSerial, int64_t nNowMs);
    // The player's track nSerial ended by itself: the song is written as sung and the
    // countdown to the next begins. Ends of other tracks (an earlier one, reported late)
    // are ignored.
    NightAction TrackEnded(uint64_t nSerial, int64_t nNowMs);
    // The host stopped the song: written as stopped, the countdown held.
    NightAction StopSong(int64_t nNowMs);
    // The host agreed to pass over a missing song.
    NightAction SkipMissing(int64_t nSong, int64_t nNowMs);

private:
    NightAction Start();
    // Ends the current song in the history; false (with pAction set) while it cannot be.
    bool WriteEnd(NightAction* pAction);
    // After a song: the countdown when someone is next, else Idle.
    void BetweenSongs(int64_t nNowMs, bool bHeld);
    NightAction ProblemFrom(const RotationError& error) const;

    CRotation& m_rotation;
    NightSettings m_settings;
    std::function<bool(const std::string&)> m_fileThere;
    ENightPhase m_phase = ENightPhase::Idle;
    int64_t m_nDeadlineMs = 0;   // Countdown
    int64_t m_nRemainingMs = 0;  // Held
    std::optional<Performance> m_current;
    std::optional<uint64_t> m_nSerial;
    // An end not yet written because the database was busy: retried by Tick.
    std::optional<EOutcome> m_pendingEnd;
    bool m_bPendingHeld = false;
};

}  // namespace host
