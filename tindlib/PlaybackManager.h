// CPlaybackManager: the playback device, a GStreamer output pipeline fed from a callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tindlib/PitchShifter.h"
#include "tindlib/WaveFormat.h"

typedef struct _GstElement GstElement;

namespace tindlib {

// Plays interleaved PCM through
//   appsrc ! [skellan !] audioconvert ! volume ! audioresample ! <sink>
// where <sink> is the gst-launch description in the environment variable
// TINDLIB_AUDIO_SINK (e.g. "fakesink sync=true") or autoaudiosink. When that sink cannot
// play (no sound server, no device), the audio goes to a clocked sink that discards it,
// so that the device time still runs; HasOutput then says so, and the real output is
// tried again in the background every few seconds until IsOutputBack says it answers.
// An output that fails while playing (its server went away) says so by IsFailed; the owner
// then calls Reopen and plays on from the heard position.
//
// Karaoke effects: key and tempo change the feed's audio before it is pushed (see
// CPitchShifter); a change while playing is cross-faded into at the next buffer, on the
// same stream, and FeedFramesAt maps the device time to the feed's. Vocal removal is
// the `skellan` element, put in for 8- and 16-bit PCM when its filter can be loaded, and
// switched by passthrough, at once for the audio not yet queued. Without the library or
// the element the audio plays unchanged.
//
// Device time runs from 0 at every Start and is the time of the audio being
// heard now: the pipeline's position, which the sink reports with its latency accounted
// for. It is taken from the pipeline, never from an element found while building it,
// because a bin such as autoaudiosink puts its real sink in place only when it starts.
//
// There is no pause: a stream a sound server has corked and uncorked may report a
// wrapped-around time, and the sink's clock then holds it for good. Pausing is Halt, and
// playing on is a Start from where the feed then stands, on a new stream.
//
// Threads: every public member may be called from any thread except the streaming
// thread; calls are serialised by the owner (CSoundFilePlayer). The feed runs on the
// streaming thread.
class CPlaybackManager {
public:
    class IFeed {
    public:
        virtual ~IFeed() = default;
        // Fills up to nFrames frames; fewer (or 0) means the end of the audio. Streaming
        // thread; must not call back into the device.
        virtual int64_t Fill(uint8_t* pBuffer, int64_t nFrames) = 0;
    };

    static constexpr int64_t kBlockFrames = 1024;  // ~23 ms at 44.1 kHz per buffer

    CPlaybackManager();
    ~CPlaybackManager();
    CPlaybackManager(const CPlaybackManager&) = delete;
    CPlaybackManager& operator=(const CPlaybackManager&) = delete;

    // Builds the pipeline for the format, ready to start. False (and a reason in
    // GetLastError) when the format is not PCM or the pipeline cannot be made.
    bool Open(const WAVEFORMATEX& format, IFeed* pFeed);
    void Close();
    bool IsOpen() const { return m_pPipeline != nullptr; }

    bool Start();  // from where the feed stands, device time 0
    void Halt();   // drops everything queued; Start begins again
    // Rebuilds the output for the same format and feed, on the real output when it answers,
    // else on the discarding one; halted afterwards. False when not open or nothing can
    // be built.
    bool Reopen();

    // The device time in seconds; false until audio from the current Start has reached
    // the sink (the pipeline has prerolled it), and whenever the pipeline gives no time
    // that can be the heard one.
    bool QueryTime(double* pSeconds) const;
    // False when the output plays into a discarding sink, for want of a real one.
    bool HasOutput() const { return m_bHasOutput; }
    // The sink has played the end of the feed.
    bool IsEnded() const { return m_flags.bEnded; }
    // The output failed since it was built (its server went away, its device vanished).
    bool IsFailed() const { return m_flags.bFailed; }
    // While on the discarding output: the real one answers again.
    bool IsOutputBack() const;
    std::string GetLastError() const;

    // The key shift in semitones (clamped to the shifter's range), for the next Start.
    // False (the value still kept) when the library is missing.
    bool SetKeySemitones(int nSemitones);
    int GetKeySemitones() const { return m_nSemitones; }
    // The tempo ratio (clamped to 0.75..1.25, pitch kept), from the next buffer. False (the
    // value still kept) when the library is missing.
    bool SetTempo(double dTempo);
    double GetTempo() const { return m_dTempo; }
    // The feed's frame (counted from Start) played at a device frame. Any thread.
    double FeedFramesAt(double dDeviceFrames) const;
    // The output's volume, 0..1 (clamped), for the audio not yet queued; kept for the next
    // pipeline. False when the opened pipeline has no volume element.
    bool SetVolume(double dLinear);
    double GetVolume() const { return m_dVolume; }
    // Vocal removal on or off; false when the opened pipeline has no vocal remover.
    bool SetVocalRemoval(bool bOn);
    bool GetVocalRemoval() const { return m_bVocalRemoval; }
    // Whether the opened pipeline holds the vocal remover.
    bool HasVocalRemover() const { return m_pFilter != nullptr; }
    // How the vocal remover plays: the remaining music in phase on both sides (for a
    // single speaker) and which channel it plays on both sides (0 both with the centre
    // removed, 1 left, 2 right; multiplex). Kept for the next pipeline, and set at once on
    // the opened one, where the element cross-fades to them. True when they changed.
    bool SetVocalOptions(bool bMonoSafe, int nChannel);
    // The vocal remover's last reading of the audio (about once a second while it works):
    // left-right correlation, the centre's share of the energy and the level in dB.
    // False when there is none.
    bool GetVocalReading(double* pCorrelation, double* pCentreShare, double* pRmsDb) const;
    // Whether the `skellan` element and its filter can be had; the reason when not.
    static bool IsVocalRemoverAvailable(std::string* pstrWhy = nullptr);
    // The output pipeline, for tests and benchmarks that watch its sink; null when not
    // open. Not a counted reference: valid until the next Open or Close.
    GstElement* GetPipeline() const { return m_pPipeline; }
    // Registers the GStreamer plugin file with the `skellan` element unless the element is
    // known already; false when it is still unknown.
    static bool LoadVocalRemoverPlugin(const std::string& strPluginFile);

    // Written by the pipeline's bus handler on GStreamer's threads.
    struct BusFlags {
        // The sink has prerolled audio of the current Start; cleared by Start before it
        // asks for new audio.
        std::atomic<bool> bAudioArrived{false};
        std::atomic<bool> bEnded{false};   // end of stream
        std::atomic<bool> bFailed{false};  // an error
    };

private:
    // What the watcher of a missing output shares with its thread.
    struct WatchState {
        std::mutex mutex;
        std::condition_variable wake;
        bool bStop = false;  // guarded by mutex
        std::atomic<bool> bBack{false};
    };

    static void OnNeedData(GstElement* pSrc, unsigned nLength, void* pSelf);
    void SetError(const std::string& strError);
    // Builds on the real output, else on the discarding one (watching for the real one).
    bool BuildOutput();
    // Whether the sink description gives a real output now (probed on a pipeline of its own).
    static bool OutputAnswers(const std::string& strSink);
    void StartWatching(const std::string& strSink);
    void StopWatching();
    // The time of the audio handed over since Start, in ns.
    uint64_t PushedTime() const;
    // Builds the pipeline on the sink description and brings it to READY; false (pipeline
    // released) when that fails.
    bool Build(const std::string& strSink, const WAVEFORMATEX& format, bool bFilter);
    // Builds with the vocal remover when it can be had, else without.
    bool BuildWithFilter(const std::string& strSink, const WAVEFORMATEX& format);
    void ApplyPassthrough();
    void ApplyVocalOptions();
    void ApplyVolume();
    // Makes the shifter ready for a new stretch of audio (streaming thread parked).
    void ResetShifter();
    void Release();

    GstElement* m_pPipeline = nullptr;
    GstElement* m_pSrc = nullptr;
    GstElement* m_pFilter = nullptr;  // the vocal remover in the pipeline, or null
    GstElement* m_pVolume = nullptr;
    // --- guarded by m_feedMutex, which the streaming thread holds while it feeds; written
    // only while no streaming thread runs (Open before the pipeline, Close after it), so
    // the lock is never contended: it makes GStreamer's hand-off visible to the checkers.
    mutable std::mutex m_feedMutex;
    IFeed* m_pFeed = nullptr;
    WAVEFORMATEX m_format;
    bool m_bStarted = false;

    std::atomic<int> m_nSemitones{0};
    std::atomic<double> m_dTempo{1.0};
    std::atomic<double> m_dVolume{1.0};
    std::atomic<bool> m_bVocalRemoval{false};
    std::atomic<bool> m_bMonoSafe{false};
    std::atomic<int> m_nVocalChannel{0};

    // --- guarded by m_feedMutex: the streaming thread, and Start while it is parked
    CPitchShifter m_shifter;
    std::atomic<int64_t> m_nPushedFrames{0};  // since the last Start: next buffer time

    // Position queries are spaced out; the time is carried forward with the steady clock
    // from the last change of the sink's position. Used by QueryTime only (callers are
    // serialised); reset by Start.
    mutable bool m_bCacheValid = false;  // the position was seen moving in this stretch
    mutable uint64_t m_nCachePos = 0;    // ns, the sink's latest position
    mutable uint64_t m_nCacheWall = 0;   // steady clock when it reached that, ns
    mutable uint64_t m_nQueryWall = 0;   // steady clock at the last query, ns
    mutable uint64_t m_nReported = 0;    // ns, the latest time answered

    BusFlags m_flags;
    std::atomic<bool> m_bHasOutput{true};
    std::shared_ptr<WatchState> m_pWatch;  // while on the discarding output
    mutable std::mutex m_errorMutex;
    std::string m_strError;  // guarded by m_errorMutex
};

}  // namespace tindlib
