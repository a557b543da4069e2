// CPlaybackTransport: the playback loop, the tick and the transport they share with the
// commands; no widget. The dialog owns it and shows what it reports.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

class CCdgScreen;
class CTrackReader;
namespace tindlib {
class CSoundFilePlayer;
}

// Watches the playback thread; for benchmarks and tests. Called on the playback thread.
class IPlaybackObserver {
public:
    virtual ~IPlaybackObserver() = default;
    // A packet was executed; dPosition is the audio position read at the start of the
    // pass, at tRead.
    virtual void OnPacketExecuted(int32_t nIndex, double dPosition,
                                  std::chrono::steady_clock::time_point tRead) = 0;
    // The packets ran out and Stop was asked for.
    virtual void OnStopPosted() = 0;
};

// Threads: RunLoop on the playback thread, Tick on the tick's timer thread, the commands
// (TogglePlayback, Stop) and the setters on any thread, usually the UI thread. Lock order:
// transport lock, the track reader's lock, the screen's lock. The player, the reader, the
// screen and the listener must outlive the transport; the loop must have ended (EndLoop,
// IsLoopDone) and the ticks stopped before it goes.
class CPlaybackTransport {
public:
    // What the transport tells its owner. Called on the thread named, never under the
    // transport lock unless said; none may wait for the UI thread.
    class IListener {
    public:
        virtual ~IListener() = default;
        // The whole second of the audio position changed in a pass that executed a packet
        // (playback thread), or a seek landed (the seek's thread, under the transport lock).
        virtual void OnTimeChanged(int nSeconds) = 0;
        // The packets ran out (playback thread, once per end): the owner stops the track,
        // unless by then it was rewound or another one opened (HasPacketsEnded is false).
        virtual void OnPacketsEnded() = 0;
        // The audio ended and the tick has stopped, rewound and cleared (tick thread, under
        // the transport lock): the owner's part of Stop is left.
        virtual void OnAudioEnded() = 0;
        // The picture changed since the last frame shown: compose one; true once it is
        // shown (tick thread).
        virtual bool ShowFrame() = 0;
        // The audio output was lost (the track plays on against the clock, unheard) or has
        // come back (tick thread, once per change).
        virtual void OnOutputChanged(bool bHasOutput) = 0;
    };

    // Ticks a stopped player is given after Play/Pause before it counts as the track's end.
    static constexpr int kEndCheckTicks = 100;
    // Audio skipped per tick while Fast forward is held, in seconds.
    static constexpr double kFastForwardStep = 1.0;

    // syncOffset gives the sync offset in seconds (a packet at t is due when the audio
    // reaches t + offset), asked once per pass on the playback thread; none means 0.
    CPlaybackTransport(tindlib::CSoundFilePlayer& player, CTrackReader& reader, CCdgScreen& screen,
                       IListener& listener, std::function<double()> syncOffset = {});
    CPlaybackTransport(const CPlaybackTransport&) = delete;
    CPlaybackTransport& operator=(const CPlaybackTransport&) = delete;

    // The playback loop: executes every packet whose time the audio has passed, in file
    // order, until EndLoop. Run it on one thread, once.
    void RunLoop();
    // Asks the loop to end and wakes it; IsLoopDone tells when it has.
    void EndLoop();
    bool IsLoopDone() const { return m_bLoopDone; }

    // One tick: fast forward while held, a frame when the picture changed, the end check.
    void Tick();

    // Starts a stopped player, else pauses or resumes, then lets the status settle; true
    // when it now plays. Does nothing (false) while the player has no source.
    bool TogglePlayback();
    // Player stop, rewind and a blank picture; the end check is off until the next Play.
    void Stop();
    // Moves the audio and the picture to dSeconds (0 at the least): the picture becomes that
    // of playing there from the start, and none in between is shown; the status stays. False
    // while the player has no source or no track is open.
    bool SeekTo(double dSeconds);
    // How long the open track plays, in seconds: until its packets or its audio run out,
    // whichever comes first where the audio's length is known; 0 without a track.
    double GetDuration();
    // Keeps the transport to the caller (the tick's end check and fast forward wait for the
    // next tick) for a command of several steps, such as opening a track. Re-entrant.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold();

    // The loop and the tick stand still while the view changes mode.
    void SetSwitchingView(bool bSwitching) { m_bSwitchingView = bSwitching; }
    // The tick stands still while a track is being chosen and opened.
    void SetOpening(bool bOpening) { m_bOpening = bOpening; }
    void SetFastForwardHeld(bool bHeld) { m_bFastForwardHeld = bHeld; }
    // Where the audio ends for a source that does not end by itself (silence), in seconds;
    // infinity for one that does.
    void SetAudioEnd(double dSeconds) { m_dAudioEnd = dSeconds; }
    void SetObserver(IPlaybackObserver* pObserver) { m_pObserver = pObserver; }

    // Ticks left before a stopped player counts as the end (1: every tick checks; 0: off).
    int GetEndCheckDelay() const { return m_nEndCheckDelay; }
    // The index of the next packet to read.
    int32_t GetPacketIndex();
    // True from the step that found no packet left until the next rewind or open.
    bool HasPacketsEnded() const;

private:
    // Executes the due packets of one pass; false when the packets ran out.
    bool ExecuteDuePackets(int* pnLastSecond);
    // Rests until a transport change wakes the loop, EndLoop, or the limit passes.
    void Rest(std::chrono::milliseconds limit, bool bWakeable);
    void Wake();
    bool IsAudioOver();

    tindlib::CSoundFilePlayer& m_player;
    CTrackReader& m_reader;
    CCdgScreen& m_screen;
    bool m_bHadOutput = true;  // tick thread only: the output as last reported
    IListener& m_listener;
    const std::function<double()> m_syncOffset;

    std::atomic<bool> m_bEndLoop{false};
    std::atomic<bool> m_bLoopDone{false};
    std::atomic<bool> m_bSwitchingView{false};
    std::atomic<bool> m_bOpening{false};
    std::atomic<bool> m_bTickBusy{false};
    std::atomic<bool> m_bFastForwardHeld{false};
    std::atomic<int> m_nEndCheckDelay{0};
    std::atomic<double> m_dAudioEnd{std::numeric_limits<double>::infinity()};
    std::atomic<IPlaybackObserver*> m_pObserver{nullptr};
    // Counts the seeks: a pass of the loop that read the clock before one stops at its next
    // packet instead of running the packets up to the old position.
    std::atomic<uint64_t> m_nSeeks{0};
    // The screen's picture-change count at the last frame shown by a tick; a tick composes
    // only when the count moved. None yet, so the first tick shows the picture.
    uint64_t m_nShownChanges = ~uint64_t{0};  // tick thread only

    // Serialises transport changes (Stop, Play/Pause, Open, the tick's fast forward and end
    // check) between the threads.
    std::recursive_mutex m_transportMutex;
    // The loop rests on this while nothing plays; transport changes wake it.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_bWakeRequested = false;  // guarded by m_wakeMutex
};
