// CPitchShifter: Rubber Band's C interface, loaded at run time; sample conversion.
#include "tindlib/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <dlfcn.h>
#include <rubberband/rubberband-c.h>

namespace tindlib {

namespace {

// Frames per process/retrieve call; also the stretcher's largest process size.
constexpr int64_t kChunk = 1024;
// Pulled input kept behind the newest frame, for a new stretch that starts where the output
// plays: more than any stretcher's latency at any tempo (~0.74 s at 44.1 kHz).
constexpr int64_t kInputKept = 32768;
// The finer engine with its short window: a steady tone keeps its level at every key (the
// faster engine's phase vocoder lost 5 to 11 dB at some keys and start phases) at less CPU
// than the faster engine. Channels together keep the stereo image, so a centre stays the
// centre for the vocal remover and a side stays on its side.
constexpr RubberBandOptions kOptions =
    RubberBandOptionProcessRealTime | RubberBandOptionEngineFiner | RubberBandOptionWindowShort |
    RubberBandOptionChannelsTogether | RubberBandOptionThreadingNever;

// The library's entry points, resolved once for the process.
struct RubberBandApi {
    // Each pointer takes its type from the matching rubberband-c declaration, so calls through it
    // are checked against the header. All stay null until Api() resolves them.
    decltype(&rubberband_new) pNew = nullptr;
    decltype(&rubberband_delete) pDelete = nullptr;
    decltype(&rubberband_reset) pReset = nullptr;
    decltype(&rubberband_set_pitch_scale) pSetPitchScale = nullptr;
    decltype(&rubberband_set_time_ratio) pSetTimeRatio = nullptr;
    decltype(&rubberband_set_max_process_size) pSetMaxProcessSize = nullptr;
    decltype(&rubberband_get_preferred_start_pad) pGetStartPad = nullptr;
    decltype(&rubberband_get_start_delay) pGetStartDelay = nullptr;
    decltype(&rubberband_get_samples_required) pGetSamplesRequired = nullptr;
    decltype(&rubberband_process) pProcess = nullptr;
    decltype(&rubberband_available) pAvailable = nullptr;
    decltype(&rubberband_retrieve) pRetrieve = nullptr;
    std::string strError;  // empty when every entry point was found

    // True only when the library loaded and every lookup succeeded.
    bool Ok() const { return strError.empty(); }
};

// Looks up one symbol with dlsym and stores it as the function pointer type. Returns false when
// the name is absent.
template <typename T>
bool Resolve(void* pLib, const char* pName, T* pFn) {
    *pFn = reinterpret_cast<T>(dlsym(pLib, pName));
    return *pFn != nullptr;
}

// std::call_once loads the library and looks up every symbol a single time, even with concurrent
// first callers. Every caller gets the same static table, including its error text.
const RubberBandApi& Api() {
    static RubberBandApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the life of the process.
        void* pLib = dlopen("librubberband.so.2", RTLD_NOW | RTLD_LOCAL);
        if (pLib == nullptr) {
            pLib = dlopen("librubberband.so", RTLD_NOW | RTLD_LOCAL);
        }
        if (pLib == nullptr) {
            api.strError = "the Rubber Band library (librubberband2) is not installed";
            return;
        }
        // The && chain stops at the first missing symbol, leaving the later pointers null. The
        // error text then makes Ok() false, so none of them is called.
        const bool bAll =
            Resolve(pLib, "rubberband_new", &api.pNew) &&
            Resolve(pLib, "rubberband_delete", &api.pDelete) &&
            Resolve(pLib, "rubberband_reset", &api.pReset) &&
            Resolve(pLib, "rubberband_set_pitch_scale", &api.pSetPitchScale) &&
            Resolve(pLib, "rubberband_set_time_ratio", &api.pSetTimeRatio) &&
            Resolve(pLib, "rubberband_set_max_process_size", &api.pSetMaxProcessSize) &&
            Resolve(pLib, "rubberband_get_preferred_start_pad", &api.pGetStartPad) &&
            Resolve(pLib, "rubberband_get_start_delay", &api.pGetStartDelay) &&
            Resolve(pLib, "rubberband_get_samples_required", &api.pGetSamplesRequired) &&
            Resolve(pLib, "rubberband_process", &api.pProcess) &&
            Resolve(pLib, "rubberband_available", &api.pAvailable) &&
            Resolve(pLib, "rubberband_retrieve", &api.pRetrieve);
        if (!bAll) {
            api.strError = "the Rubber Band library is older than version 3";
        }
    });
    return api;
}

// Accepts only integer PCM of one to four whole bytes per sample, with nBlockAlign equal to bytes
// times channels. The frame indexing by nBlockAlign and the sample indexing by byte count both
// depend on this. Example: 16-bit stereo has 2 bytes per sample and an align of 4.
bool IsShiftableFormat(const WAVEFORMATEX& format) {
    const int nBytes = format.wBitsPerSample / 8;
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels > 0 &&
           format.nSamplesPerSec > 0 && format.wBitsPerSample % 8 == 0 && nBytes >= 1 &&
           nBytes <= 4 && format.nBlockAlign == nBytes * format.nChannels;
}

// Full scale of a signed sample of this many bytes.
double FullScale(int nBytes) {
    // 2^(8n-1): 128 for 1 byte, 32768 for 2, 8388608 for 3 and 2^31 for 4.
    return std::ldexp(1.0, 8 * nBytes - 1);
}

}  // namespace

CPitchShifter::CPitchShifter() = default;

CPitchShifter::~CPitchShifter() {
    ReleaseAll();
}

// The first call loads the library. The reason is written only when asked for and only on failure.
bool CPitchShifter::IsAvailable(std::string* pstrWhy) {
    const RubberBandApi& api = Api();
    if (!api.Ok() && pstrWhy != nullptr) {
        *pstrWhy = api.strError;
    }
    return api.Ok();
}

int CPitchShifter::ClampSemitones(int nSemitones) {
    return std::clamp(nSemitones, kMinSemitones, kMaxSemitones);
}

double CPitchShifter::ClampTempo(double dTempo) {
    // NaN or infinite tempos fall back to 1.0, meaning no tempo change, instead of being clamped.
    return std::isfinite(dTempo) ? std::clamp(dTempo, kMinTempo, kMaxTempo) : 1.0;
}

// True while the current lane owns a stretcher or a cross-fade is still running.
bool CPitchShifter::IsActive() const {
    return m_lanes[m_nCurrent].pState != nullptr || m_bFading;
}

// The stretcher is parked in m_spares for reuse, not deleted. Nulling the pointer keeps a second
// retire from parking it twice.
void CPitchShifter::RetireLane(Lane& lane) {
    if (lane.pState != nullptr) {
        m_spares.push_back(lane.pState);
        lane.pState = nullptr;
    }
}

// Both lanes are retired first, so their stretchers join the spares and each one is deleted
// exactly once.
void CPitchShifter::ReleaseAll() {
    for (Lane& lane : m_lanes) {
        RetireLane(lane);
    }
    for (void* pState : m_spares) {
        Api().pDelete(static_cast<RubberBandState>(pState));
    }
    m_spares.clear();
}

bool CPitchShifter::CanStretch() const {
    return m_bShiftable && IsAvailable();
}

bool CPitchShifter::Reset(const WAVEFORMATEX& format, int nSemitones, double dTempo) {
    nSemitones = ClampSemitones(nSemitones);
    dTempo = ClampTempo(dTempo);
    if (format.nSamplesPerSec != m_format.nSamplesPerSec ||
        format.nChannels != m_format.nChannels) {
        // A stretcher is built for one rate and channel count, so spares are kept only when both
        // stay the same.
        ReleaseAll();  // stretchers are made for one rate and channel count
    }
    for (Lane& lane : m_lanes) {
        RetireLane(lane);
    }
    m_format = format;
    m_bShiftable = IsShiftableFormat(format);
    m_nCurrent = 0;
    m_bFading = false;
    m_bChangePending = false;
    m_nDelivered = 0;
    m_input.clear();
    m_nInputStart = 0;
    m_bSourceEnded = false;
    if (m_bShiftable) {
        // Scratch planes hold kChunk floats per channel, the largest block any process or retrieve
        // call uses.
        m_scratch.assign(format.nChannels, std::vector<float>(kChunk));
        m_ptrs.assign(format.nChannels, nullptr);
    }
    {
        // InputAt reads the segment list under this same mutex.
        std::lock_guard<std::mutex> lock(m_segmentMutex);
        m_segments.clear();
    }
    const bool bPlain = nSemitones == 0 && dTempo == 1.0;
    // If a shift or tempo is asked for but nothing can stretch, the stream starts plain and Reset
    // returns false.
    const bool bOk = bPlain || CanStretch();
    m_nWantSemitones = bOk ? nSemitones : 0;
    m_dWantTempo = bOk ? dTempo : 1.0;
    // Lane 0 maps output frame 0 to input frame 0.
    StartLane(m_lanes[0], m_nWantSemitones, m_dWantTempo, 0, 0);
    return bOk;
}

// A lane maps output frames from nOut onward to input frames from nInput onward; an nOutEnd of -1
// means its end is not yet known. The pitch scale is 2^(semitones/12), so +12 gives 2.0 and -12
// gives 0.5. The time ratio is 1/tempo, so tempo 2 gives 0.5, half as many output frames.
void CPitchShifter::StartLane(Lane& lane, int nSemitones, double dTempo, int64_t nOut,
                              int64_t nInput) {
    RetireLane(lane);
    lane.dTempo = dTempo;
    lane.nInput = nInput;
    lane.nInputStart = nInput;
    lane.nOutStart = nOut;
    lane.nOut = nOut;
    lane.nOutEnd = -1;
    lane.nPadLeft = 0;
    lane.nTrimLeft = 0;
    lane.bFinal = false;
    if (m_bShiftable) {
        lane.planes.assign(m_format.nChannels, std::vector<float>(kChunk));
    }
    m_nSemitones = nSemitones;
    if (nSemitones != 0 || dTempo != 1.0) {
        const RubberBandApi& api = Api();
        RubberBandState pState = nullptr;
        const double dScale = std::exp2(nSemitones / 12.0);
        // A spare is reset and then given the new pitch and ratio. A new stretcher instead gets
        // the largest process size the loop below will use.
        if (!m_spares.empty()) {
            pState = static_cast<RubberBandState>(m_spares.back());
            m_spares.pop_back();
            api.pReset(pState);
            api.pSetPitchScale(pState, dScale);
            api.pSetTimeRatio(pState, 1.0 / dTempo);
        } else {
            pState = api.pNew(m_format.nSamplesPerSec, m_format.nChannels, kOptions, 1.0 / dTempo,
                              dScale);
            if (pState != nullptr) {
                api.pSetMaxProcessSize(pState, kChunk);
            }
        }
        if (pState != nullptr) {
            lane.pState = pState;
            // The start pad is the count of zero frames to feed before the input. The start delay
            // is the count of output frames to discard, so the lane's output lines up with its
            // input.
            lane.nPadLeft = api.pGetStartPad(pState);
            lane.nTrimLeft = api.pGetStartDelay(pState);
        }
    }
    // With no stretcher, either because the request is plain or because creation failed, the lane
    // passes input through at tempo 1.
    if (lane.pState == nullptr) {
        lane.dTempo = 1.0;  // no stretcher: the input as it is
        m_nSemitones = 0;
    }
    std::lock_guard<std::mutex> lock(m_segmentMutex);
    // Stretches the output has long left behind are no longer asked about.
    if (m_segments.size() >= 64) {
        m_segments.erase(m_segments.begin(), m_segments.end() - 32);
    }
    // Each segment records where its output starts, where its input starts and its tempo, so
    // InputAt can map output back to input.
    m_segments.push_back(Segment{nOut, static_cast<double>(nInput), lane.dTempo});
}

// Returns false only for a non-plain request that cannot be stretched. A repeat of the wanted
// values is a no-op. During a fade the request stays pending until Fill applies it after the fade
// ends.
bool CPitchShifter::Change(int nSemitones, double dTempo) {
    nSemitones = ClampSemitones(nSemitones);
    dTempo = ClampTempo(dTempo);
    if ((nSemitones != 0 || dTempo != 1.0) && !CanStretch()) {
        return false;
    }
    if (nSemitones == m_nWantSemitones && dTempo == m_dWantTempo) {
        return true;
    }
    m_nWantSemitones = nSemitones;
    m_dWantTempo = dTempo;
    m_bChangePending = true;
    if (!m_bFading) {
        ApplyChange();
    }
    return true;
}

void CPitchShifter::ApplyChange() {
    m_bChangePending = false;
    Lane& old = m_lanes[m_nCurrent];
    // Compares against what the current lane really runs, so a request that returns to the running
    // values starts no fade.
    if (m_nWantSemitones == m_nSemitones && m_dWantTempo == old.dTempo) {
        return;
    }
    // The new stretch starts from the input the next output frame plays; what was pulled
    // before the oldest input kept is gone, and the stretch starts there instead.
    const double dFrom = InputAt(static_cast<double>(m_nDelivered));
    // Input before m_nInputStart was erased by TrimInput, so the new stretch cannot start earlier
    // than that.
    const int64_t nFrom = std::max(static_cast<int64_t>(std::llround(dFrom)), m_nInputStart);
    // The new stretch takes the other lane, while the old lane keeps playing for the fade.
    const int nNew = 1 - m_nCurrent;
    StartLane(m_lanes[nNew], m_nWantSemitones, m_dWantTempo, m_nDelivered, nFrom);
    m_nCurrent = nNew;
    m_bFading = true;
    m_nFadeStart = m_nDelivered;
}

// Appends pulled frames to m_input until nFrom + nFrames are held or the source ends. A short pull
// ends the source until Reset. Returns the count held from nFrom, from 0 to nFrames. Example: 1000
// frames held, with a request from 900 for 200, pulls 100. If only 40 arrive, it returns 140.
int64_t CPitchShifter::EnsureInput(int64_t nFrom, int64_t nFrames, const Pull& pull) {
    const int64_t nAlign = m_format.nBlockAlign;
    int64_t nHeld = m_nInputStart + static_cast<int64_t>(m_input.size()) / nAlign;
    while (nHeld < nFrom + nFrames && !m_bSourceEnded) {
        const int64_t nWant = nFrom + nFrames - nHeld;
        const size_t nOld = m_input.size();
        m_input.resize(nOld + static_cast<size_t>(nWant * nAlign));
        // The pull's count is clamped, so a negative or oversized return cannot push the buffer
        // size out of step.
        const int64_t nGot = std::clamp<int64_t>(pull(m_input.data() + nOld, nWant), 0, nWant);
        m_input.resize(nOld + static_cast<size_t>(nGot * nAlign));
        nHeld += nGot;
        m_bSourceEnded = nGot < nWant;
    }
    return std::clamp<int64_t>(nHeld - nFrom, 0, nFrames);
}

// nFrame must be at or after m_nInputStart and already held.
const uint8_t* CPitchShifter::InputBytes(int64_t nFrame) const {
    return m_input.data() + (nFrame - m_nInputStart) * m_format.nBlockAlign;
}

void CPitchShifter::TrimInput() {
    const int64_t nAlign = m_format.nBlockAlign;
    const int64_t nHeld = m_nInputStart + static_cast<int64_t>(m_input.size()) / nAlign;
    int64_t nKeepFrom = nHeld - kInputKept;
    // The current lane, and the old lane while fading, still read from their nInput, so nothing
    // they need is dropped.
    for (int i = 0; i < 2; ++i) {
        if (i == m_nCurrent || m_bFading) {
            nKeepFrom = std::min(nKeepFrom, m_lanes[i].nInput);
        }
    }
    // Dropped in large steps: the move is paid seldom.
    if (nKeepFrom - m_nInputStart >= kInputKept) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(
                                                             (nKeepFrom - m_nInputStart) * nAlign));
        m_nInputStart = nKeepFrom;
    }
}

// 8-bit samples are unsigned with 128 as zero; wider samples are signed little-endian. Both are
// scaled into [-1, 1).
void CPitchShifter::ToFloat(const uint8_t* pIn, int64_t nFrames,
                            std::vector<std::vector<float>>& planes, int64_t nAt) const {
    const int nBytes = m_format.wBitsPerSample / 8;
    const double dScale = 1.0 / FullScale(nBytes);
    const int nChannels = m_format.nChannels;
    for (int64_t i = 0; i < nFrames; ++i) {
        for (int c = 0; c < nChannels; ++c) {
            const uint8_t* p = pIn + (i * nChannels + c) * nBytes;
            int32_t v = 0;
            if (nBytes == 1) {
                v = static_cast<int32_t>(p[0]) - 128;
            } else {
                // Little-endian, sign taken from the top byte.
                uint32_t u = 0;
                for (int b = 0; b < nBytes; ++b) {
                    u |= static_cast<uint32_t>(p[b]) << (8 * b);
                }
                const int nShift = 32 - 8 * nBytes;
                // Shifting left, then right as signed, extends the sign. Example for 16 bits:
                // bytes 00 80 give u = 0x8000, which becomes -32768, or -1.0.
                v = static_cast<int32_t>(u << nShift) >> nShift;
            }
            planes[c][nAt + i] = static_cast<float>(v * dScale);
        }
    }
}

void CPitchShifter::FromFloat(const std::vector<std::vector<float>>& planes, uint8_t* pOut,
                              int64_t nFrames) const {
    const int nBytes = m_format.wBitsPerSample / 8;
    const double dFull = FullScale(nBytes);
    const int nChannels = m_format.nChannels;
    for (int64_t i = 0; i < nFrames; ++i) {
        for (int c = 0; c < nChannels; ++c) {
            // nearbyint rounds to the nearest integer. The clamp keeps +1.0 from wrapping: for 16
            // bits, 32768 becomes 32767.
            const double d = std::nearbyint(static_cast<double>(planes[c][i]) * dFull);
            const auto v = static_cast<int64_t>(std::clamp(d, -dFull, dFull - 1));
            uint8_t* p = pOut + (i * nChannels + c) * nBytes;
            if (nBytes == 1) {
                p[0] = static_cast<uint8_t>(v + 128);
            } else {
                for (int b = 0; b < nBytes; ++b) {
                    // Writes the two's-complement bytes little-endian, matching what ToFloat
                    // reads.
                    p[b] = static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * b)) & 0xFF);
                }
            }
        }
    }
}

// A plain lane still converts its input into float planes, so Fill can cross-fade either kind of
// lane the same way. It may return fewer frames at the end of the input.
int64_t CPitchShifter::Produce(Lane& lane, int64_t nFrames, const Pull& pull) {
    if (lane.pState != nullptr) {
        return ProduceStretched(lane, nFrames, pull);
    }
    const int64_t nGot = EnsureInput(lane.nInput, nFrames, pull);
    ToFloat(InputBytes(lane.nInput), nGot, lane.planes, 0);
    lane.nInput += nGot;
    lane.nOut += nGot;
    return nGot;
}

// Each pass does one thing. It retrieves output that is ready, discarding the start delay first,
// or pads silence once the stretch is finished. Otherwise it feeds the stretcher: the start pad of
// zeros first, then input, flagged final when the input comes up short.
int64_t CPitchShifter::ProduceStretched(Lane& lane, int64_t nFrames, const Pull& pull) {
    const RubberBandApi& api = Api();
    auto* pState = static_cast<RubberBandState>(lane.pState);
    const int nChannels = m_format.nChannels;
    int64_t nDone = 0;
    while (nDone < nFrames) {
        // Stop once a known end is reached and nothing is left to trim.
        if (lane.nOutEnd >= 0 && lane.nTrimLeft <= 0 && lane.nOut >= lane.nOutEnd) {
            break;
        }
        const int nAvailable = api.pAvailable(pState);
        if (nAvailable > 0) {
            int64_t nWant = lane.nTrimLeft > 0 ? lane.nTrimLeft : nFrames - nDone;
            if (lane.nOutEnd >= 0 && lane.nTrimLeft <= 0) {
                nWant = std::min(nWant, lane.nOutEnd - lane.nOut);
            }
            nWant = std::min<int64_t>({nWant, kChunk, nAvailable});
            // Trimmed frames go to scratch and do not count as output.
            const bool bTrim = lane.nTrimLeft > 0;
            for (int c = 0; c < nChannels; ++c) {
                m_ptrs[c] = bTrim ? m_scratch[c].data() : lane.planes[c].data() + nDone;
            }
            const int64_t nGot = api.pRetrieve(pState, m_ptrs.data(), static_cast<unsigned>(nWant));
            if (bTrim) {
                lane.nTrimLeft -= nGot;
            } else {
                nDone += nGot;
                lane.nOut += nGot;
            }
            continue;
        }
        // rubberband_available reports -1 when a final stretch is drained. The rest up to nOutEnd
        // is filled with zeros so the lane still gives its full length.
        if (nAvailable < 0 || lane.bFinal) {
            // The tail is out; a stretcher that gave back less ends in silence.
            const int64_t nPad = std::clamp<int64_t>(lane.nOutEnd - lane.nOut, 0, nFrames - nDone);
            for (int c = 0; c < nChannels; ++c) {
                std::fill_n(lane.planes[c].begin() + nDone, nPad, 0.0f);
            }
            nDone += nPad;
            lane.nOut += nPad;
            break;
        }
        // Clamped to at least 1 so each feed moves forward, and to at most kChunk, the scratch
        // size and the largest process size set.
        const int64_t nRequired = std::clamp<int64_t>(api.pGetSamplesRequired(pState), 1, kChunk);
        for (int c = 0; c < nChannels; ++c) {
            m_ptrs[c] = m_scratch[c].data();
        }
        if (lane.nPadLeft > 0) {
            const int64_t n = std::min(nRequired, lane.nPadLeft);
            for (auto& plane : m_scratch) {
                std::fill_n(plane.begin(), n, 0.0f);
            }
            api.pProcess(pState, m_ptrs.data(), static_cast<unsigned>(n), 0);
            lane.nPadLeft -= n;
            continue;
        }
        const int64_t nGot = EnsureInput(lane.nInput, nRequired, pull);
        ToFloat(InputBytes(lane.nInput), nGot, m_scratch, 0);
        lane.nInput += nGot;
        lane.bFinal = nGot < nRequired;
        // Example: 44100 input frames at tempo 2 end the lane 22050 frames after its start.
        if (lane.bFinal) {
            // The input ends: the stretch gives as much output as its tempo makes of it.
            lane.nOutEnd =
                lane.nOutStart +
                std::llround(static_cast<double>(lane.nInput - lane.nInputStart) / lane.dTempo);
        }
        api.pProcess(pState, m_ptrs.data(), static_cast<unsigned>(nGot), lane.bFinal ? 1 : 0);
    }
    return nDone;
}

int64_t CPitchShifter::Fill(uint8_t* pOut, int64_t nFrames, const Pull& pull) {
    if (!m_bShiftable) {
        // Formats that cannot be shifted are pulled straight into the output.
        return pull(pOut, nFrames);  // never shifted: nothing kept for a change
    }
    const int64_t nAlign = m_format.nBlockAlign;
    int64_t nDone = 0;
    while (nDone < nFrames) {
        if (m_bChangePending && !m_bFading) {
            ApplyChange();
        }
        Lane& lane = m_lanes[m_nCurrent];
        // With no stretcher and no fade, input bytes are copied into the output unchanged.
        if (lane.pState == nullptr && !m_bFading) {
            // Nothing to shift: the input itself, untouched.
            const int64_t nGot = EnsureInput(lane.nInput, nFrames - nDone, pull);
            std::memcpy(pOut + nDone * nAlign, InputBytes(lane.nInput),
                        static_cast<size_t>(nGot * nAlign));
            lane.nInput += nGot;
            lane.nOut += nGot;
            nDone += nGot;
            m_nDelivered += nGot;
            TrimInput();
            // Zero frames means the source has ended.
            if (nGot == 0) {
                break;
            }
            continue;
        }
        int64_t nStep = std::min(nFrames - nDone, kChunk);
        if (m_bFading) {
            // Steps stop at the fade's end, so the fade ends on an exact frame.
            nStep = std::min(nStep, m_nFadeStart + kFadeFrames - m_nDelivered);
        }
        const int64_t nGot = Produce(lane, nStep, pull);
        if (m_bFading) {
            Lane& old = m_lanes[1 - m_nCurrent];
            const int64_t nOld = Produce(old, nGot, pull);
            for (int c = 0; c < m_format.nChannels; ++c) {
                std::vector<float>& into = lane.planes[c];
                const std::vector<float>& from = old.planes[c];
                for (int64_t i = 0; i < nGot; ++i) {
                    // Equal-power: the two stretches are not in phase with each other.
                    const double x = static_cast<double>(m_nDelivered + i - m_nFadeStart + 1) /
                                     static_cast<double>(kFadeFrames + 1);
                    const double dIn = std::sin(x * 1.5707963267948966);
                    const double dOutGain = std::cos(x * 1.5707963267948966);
                    into[i] =
                        static_cast<float>(into[i] * dIn + (i < nOld ? from[i] : 0.0f) * dOutGain);
                }
            }
        }
        FromFloat(lane.planes, pOut + nDone * nAlign, nGot);
        nDone += nGot;
        m_nDelivered += nGot;
        // The fade ends once kFadeFrames are delivered or the new lane comes up short. The old
        // lane's stretcher then goes to the spares.
        if (m_bFading && (m_nDelivered >= m_nFadeStart + kFadeFrames || nGot < nStep)) {
            m_bFading = false;
            RetireLane(m_lanes[1 - m_nCurrent]);
        }
        TrimInput();
        // A short step means the input has ended.
        if (nGot < nStep) {
            break;
        }
    }
    return nDone;
}

// Uses the newest segment that starts at or before dOut. If dOut is before all of them, the oldest
// segment is extrapolated backward; if there are no segments, dOut is returned unchanged. Example:
// a segment starting at output 1000 and input 800, at tempo 2, maps output 1100 to input 800 + 100
// × 2 = 1000.
double CPitchShifter::InputAt(double dOut) const {
    std::lock_guard<std::mutex> lock(m_segmentMutex);
    for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
        if (static_cast<double>(it->nOut) <= dOut || it + 1 == m_segments.rend()) {
            return it->dIn + (dOut - static_cast<double>(it->nOut)) * it->dTempo;
        }
    }
    return dOut;
}

}  // namespace tindlib
