// CPitchShifter: moves the key of interleaved PCM by whole semitones and its tempo by a
// ratio, each with the other kept; changes while playing are cross-faded.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tindlib/WaveFormat.h"

namespace tindlib {

// Rubber Band in its real-time mode, loaded when first needed: a system without the
// library still plays, only without key or tempo change (IsAvailable says why).
//
// Input frames are counted from Reset; output frame n plays input frame InputAt(n). Each
// stretch of one key and tempo runs on a stretcher of its own whose start pad is fed as
// silence and whose start delay is dropped, so its latency never reaches the output: at
// key 0 and tempo 1 the output is the input, byte for byte. A Change starts a new stretch
// at the next output frame, from the input frame that output frame plays (kept from what
// was pulled), and cross-fades into it while the old stretch plays on briefly.
//
// Not thread-safe, except InputAt: one thread at a time (the streaming thread, or a caller
// while that thread is parked).
class CPitchShifter {
public:
    static constexpr int kMinSemitones = -6;
    static constexpr int kMaxSemitones = 6;
    static constexpr double kMinTempo = 0.75;
    static constexpr double kMaxTempo = 1.25;
    // The cross-fade between the old and the new stretch, in frames (~12 ms at 44.1 kHz).
    static constexpr int64_t kFadeFrames = 512;
    // Pulls up to n source frames into the buffer; fewer means the end of the source.
    using Pull = std::function<int64_t(uint8_t* pBuffer, int64_t nFrames)>;

    CPitchShifter();
    ~CPitchShifter();
    CPitchShifter(const CPitchShifter&) = delete;
    CPitchShifter& operator=(const CPitchShifter&) = delete;

    // Whether the library can be used; the reason in *pstrWhy when not.
    static bool IsAvailable(std::string* pstrWhy = nullptr);
    // The semitone count clamped to the usable range.
    static int ClampSemitones(int nSemitones);
    // The tempo ratio clamped to the usable range (1 for what is not a number).
    static double ClampTempo(double dTempo);

    // Starts afresh for the format, shift and tempo (clamped). Key 0 at tempo 1 passes the
    // audio through untouched. False, and a pass-through, when the format is not 8-, 16-,
    // 24- or 32-bit PCM or the library is missing.
    bool Reset(const WAVEFORMATEX& format, int nSemitones, double dTempo = 1.0);
    // Switches to the shift and tempo (clamped) from the next output frame. A change asked
    // for during a cross-fade waits for its end. False, nothing changed, when they cannot be
    // had (see Reset).
    bool Change(int nSemitones, double dTempo);
    // The shift and tempo in effect or asked for (0 and 1 while passing through).
    int GetSemitones() const { return m_nWantSemitones; }
    double GetTempo() const { return m_dWantTempo; }
    bool IsActive() const;

    // Writes up to nFrames frames, pulling source frames as needed; fewer than nFrames only
    // at the end of the source.
    int64_t Fill(uint8_t* pOut, int64_t nFrames, const Pull& pull);

    // The input frame played at output frame dOut (counted from Reset). Any thread.
    double InputAt(double dOut) const;

private:
    struct Lane {
        void* pState = nullptr;  // RubberBandState; null passes the input through
        double dTempo = 1.0;
        int64_t nOutStart = 0;    // the output frame it began at
        int64_t nInputStart = 0;  // the input frame played there
        int64_t nInput = 0;       // next input frame it takes
        int64_t nOutEnd = -1;     // its last output frame + 1 once the input's end is known
        int64_t nOut = 0;         // next output frame it gives
        int64_t nPadLeft = 0;     // silence still to feed before the input
        int64_t nTrimLeft = 0;    // output still to drop
        bool bFinal = false;      // the stretcher was told the input ended
        std::vector<std::vector<float>> planes;  // its output of the current step
    };
    struct Segment {
        int64_t nOut;   // from this output frame
        double dIn;     // the input frame played there
        double dTempo;  // input frames per output frame
    };

    bool CanStretch() const;
    void StartLane(Lane& lane, int nSemitones, double dTempo, int64_t nOut, int64_t nInput);
    void RetireLane(Lane& lane);
    void ApplyChange();
    // Pulls until input [nFrom, nFrom + nFrames) is held or the source ended; the frames held.
    int64_t EnsureInput(int64_t nFrom, int64_t nFrames, const Pull& pull);
    const uint8_t* InputBytes(int64_t nFrame) const;
    void TrimInput();
    // Up to nFrames output frames of the lane into its planes; fewer only at its end.
    int64_t Produce(Lane& lane, int64_t nFrames, const Pull& pull);
    int64_t ProduceStretched(Lane& lane, int64_t nFrames, const Pull& pull);
    void ToFloat(const uint8_t* pIn, int64_t nFrames, std::vector<std::vector<float>>& planes,
                 int64_t nAt) const;
    void FromFloat(const std::vector<std::vector<float>>& planes, uint8_t* pOut,
                   int64_t nFrames) const;
    void ReleaseAll();

    WAVEFORMATEX m_format{};
    bool m_bShiftable = false;
    int m_nWantSemitones = 0;
    double m_dWantTempo = 1.0;
    bool m_bChangePending = false;
    int m_nSemitones = 0;  // of the current lane
    Lane m_lanes[2];       // the current one and the one fading out
    int m_nCurrent = 0;
    bool m_bFading = false;
    int64_t m_nFadeStart = 0;  // output frame where the fade began
    int64_t m_nDelivered = 0;  // output frames handed out since Reset

    // What was pulled, from input frame m_nInputStart on, as PCM.
    std::vector<uint8_t> m_input;
    int64_t m_nInputStart = 0;
    bool m_bSourceEnded = false;

    std::vector<void*> m_spares;  // stretchers to reuse
    std::vector<std::vector<float>> m_scratch;
    std::vector<float*> m_ptrs;

    mutable std::mutex m_segmentMutex;
    std::vector<Segment> m_segments;  // guarded by m_segmentMutex; ascending nOut
};

}  // namespace tindlib
