/*
 * Moves the night through its phases from the host's events: each public call updates m_phase and
 * the countdown fields and returns at most one NightAction for the window. A song's end is first
 * kept in m_pendingEnd and written to the rotation by WriteEnd from Tick. Only after that write
 * does BetweenSongs clear the current song and choose Countdown, Held or Idle. Start is the one
 * path that returns a Load, and it does nothing while Loading or Playing. The player answers
 * through Loaded and TrackEnded, matched by performance id and track serial.
 */
#include "host/NightController.h"

#include <algorithm>
#include <utility>

namespace host {

CNightController::CNightController(CRotation& rotation, const NightSettings& settings,
                                   std::function<bool(const std::string&)> fileThere)
    : m_rotation(rotation), m_settings(settings), m_fileThere(std::move(fileThere)) {
    try {
        // A song being sung when the program last ended is offered again, held: the
        // singer keeps it.
        m_current = m_rotation.Current();
        if (m_current) {
            // m_nRemainingMs stays 0, and Resume refuses while m_current is set, so this song
            // waits for StartNow, where Start loads it again without asking StartNext.
            m_phase = ENightPhase::Held;
        }
    } catch (const RotationError&) {
        m_current.reset();  // looked at again when the host starts
    }
}

void CNightController::SetSettings(const NightSettings& settings, int64_t nNowMs) {
    // Example: with the deadline 20000 ms away, a new length of 10000 moves it to now+10000, while
    // 60000 keeps the 20000 left; a Held countdown keeps its remaining time unchanged.
    if (m_phase == ENightPhase::Countdown) {
        // The countdown running keeps what is left of it, shortened to the new length.
        m_nDeadlineMs = std::min(m_nDeadlineMs, nNowMs + settings.nCountdownMs);
    }
    m_settings = settings;
}

int64_t CNightController::RemainingMs(int64_t nNowMs) const {
    switch (m_phase) {
        case ENightPhase::Countdown:
            return std::max<int64_t>(0, m_nDeadlineMs - nNowMs);
        case ENightPhase::Held:
            return m_nRemainingMs;
        default:
            return 0;
    }
}

NightAction CNightController::Tick(int64_t nNowMs) {
    // A pending end comes before anything else; while WriteEnd fails, the phase stays as it was
    // and each tick returns the problem again.
    if (m_pendingEnd) {
        NightAction action;
        if (WriteEnd(&action)) {
            BetweenSongs(nNowMs, m_bPendingHeld);
        }
        return action;
    }
    if (m_phase == ENightPhase::Countdown && nNowMs >= m_nDeadlineMs) {
        if (m_settings.bAutoPlay) {
            // A busy database leaves the countdown run out: the next tick tries again.
            return Start();
        }
        // Without auto-play the countdown that ran out becomes Held at 0, and later ticks do
        // nothing until the host acts.
        m_phase = ENightPhase::Held;
        m_nRemainingMs = 0;
    }
    return {};
}

NightAction CNightController::StartNow(int64_t nNowMs) {
    if (m_pendingEnd) {
        return Tick(nNowMs);  // the last song's end first; the host clicks again
    }
    return Start();
}

void CNightController::Hold(int64_t nNowMs) {
    if (m_phase == ENightPhase::Countdown) {
        // Read before the phase changes, because RemainingMs uses the deadline only in Countdown.
        m_nRemainingMs = RemainingMs(nNowMs);
        m_phase = ENightPhase::Held;
    }
}

void CNightController::Resume(int64_t nNowMs) {
    // While a current song is set, as after the constructor, the countdown cannot run; the host
    // starts that song with StartNow.
    if (m_phase == ENightPhase::Held && !m_current) {
        m_nDeadlineMs = nNowMs + m_nRemainingMs;
        m_phase = ENightPhase::Countdown;
    }
}

NightAction CNightController::QueueChanged(int64_t nNowMs) {
    // Only Idle wakes up; a running or held countdown keeps its time, and a pending end is left to
    // Tick.
    if (m_phase == ENightPhase::Idle && !m_pendingEnd) {
        BetweenSongs(nNowMs, false);
    }
    return {};
}

void CNightController::Loaded(int64_t nPerformance, std::optional<uint64_t> nSerial,
                              int64_t nNowMs) {
    // A Loaded for another performance, or after the phase has moved on, is stale and dropped.
    if (m_phase != ENightPhase::Loading || !m_current || m_current->nId != nPerformance) {
        return;
    }
    if (nSerial) {
        m_nSerial = nSerial;
        m_phase = ENightPhase::Playing;
        return;
    }
    // The file could not be opened: the song ends as skipped with the countdown held, written by
    // this Tick or by a later one if the database refuses.
    m_pendingEnd = EOutcome::Skipped;
    m_bPendingHeld = true;
    m_phase = ENightPhase::Playing;  // until its end is written
    Tick(nNowMs);
}

NightAction CNightController::TrackEnded(uint64_t nSerial, int64_t nNowMs) {
    // A serial that is not the playing track's, or a second end while one is pending, changes
    // nothing.
    if (m_phase != ENightPhase::Playing || m_pendingEnd || m_nSerial != nSerial) {
        return {};
    }
    m_nSerial.reset();
    m_pendingEnd = EOutcome::Sung;
    m_bPendingHeld = false;
    return Tick(nNowMs);
}

NightAction CNightController::StopSong(int64_t nNowMs) {
    if (m_phase != ENightPhase::Playing || m_pendingEnd) {
        return {};
    }
    m_nSerial.reset();
    m_pendingEnd = EOutcome::Stopped;
    m_bPendingHeld = true;
    return Tick(nNowMs);
}

NightAction CNightController::SkipMissing(int64_t nSong, int64_t nNowMs) {
    try {
        m_rotation.SkipSong(nSong);
    } catch (const RotationError& error) {
        return ProblemFrom(error);
    }
    if (m_phase != ENightPhase::Loading && m_phase != ENightPhase::Playing) {
        // Between songs the phase is worked out again for the new head of the rotation: a running
        // countdown restarts in full, while Idle or Held comes back held.
        BetweenSongs(nNowMs, m_phase != ENightPhase::Countdown);
    }
    return {};
}

NightAction CNightController::Start() {
    if (m_phase == ENightPhase::Loading || m_phase == ENightPhase::Playing) {
        return {};
    }
    NightAction action;
    try {
        // A song the rotation already has as started is loaded again as it is; only without one is
        // the next turn taken.
        if (!m_current) {
            const std::optional<Turn> next = m_rotation.NextUp();
            if (!next) {
                m_phase = ENightPhase::Idle;
                return {};
            }
            // The file is checked before StartNext, so a missing file is never entered in the
            // history as started.
            if (!m_fileThere(next->song.strPath)) {
                // Nothing starts until the host has said: held, so no tick asks again.
                m_phase = ENightPhase::Held;
                m_nRemainingMs = 0;
                action.kind = NightAction::EKind::Missing;
                action.turn = next;
                return action;
            }
            m_current = m_rotation.StartNext();
            if (!m_current) {
                m_phase = ENightPhase::Idle;
                return {};
            }
        }
    } catch (const RotationError& error) {
        return ProblemFrom(error);
    }
    m_phase = ENightPhase::Loading;
    action.kind = NightAction::EKind::Load;
    action.performance = *m_current;
    return action;
}

bool CNightController::WriteEnd(NightAction* pAction) {
    // With no current song or no pending end there is nothing to write; the pending end is cleared
    // so Tick moves on.
    if (!m_current || !m_pendingEnd) {
        m_pendingEnd.reset();
        return true;
    }
    try {
        m_rotation.Finish(m_current->nId, *m_pendingEnd);
    } catch (const RotationError& error) {
        *pAction = ProblemFrom(error);
        // Busy and Database failures keep the end for a retry; any other failure is reported in
        // pAction, but the end is dropped and BetweenSongs still runs.
        if (error.Problem() == ERotationProblem::Busy ||
            error.Problem() == ERotationProblem::Database) {
            return false;  // kept: the next tick writes it
        }
    }
    m_pendingEnd.reset();
    return true;
}

void CNightController::BetweenSongs(int64_t nNowMs, bool bHeld) {
    m_current.reset();
    m_nSerial.reset();
    bool bSomeoneNext = true;  // when the database cannot tell, Start finds out
    try {
        bSomeoneNext = m_rotation.NextUp().has_value();
    } catch (const RotationError&) {
    }
    // Held starts from the full countdown length, which Resume counts from the moment of resuming.
    if (!bSomeoneNext) {
        m_phase = ENightPhase::Idle;
    } else if (bHeld) {
        m_phase = ENightPhase::Held;
        m_nRemainingMs = m_settings.nCountdownMs;
    } else {
        m_phase = ENightPhase::Countdown;
        m_nDeadlineMs = nNowMs + m_settings.nCountdownMs;
    }
}

NightAction CNightController::ProblemFrom(const RotationError& error) const {
    NightAction action;
    action.kind = NightAction::EKind::Problem;
    action.strProblem = error.what();
    // Only Busy sets bBusy; a Database failure is reported without it.
    action.bBusy = error.Problem() == ERotationProblem::Busy;
    return action;
}

}  // namespace host
