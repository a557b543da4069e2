// CHeardAudio: a libpulse record stream with timing on a threaded mainloop.
#include "bench/support/HeardAudio.h"

#include <algorithm>

#include <pulse/pulseaudio.h>

namespace {

// Small reads, so that each read's timing covers few frames.
constexpr uint32_t kFragmentBytes = CHeardAudio::kRate / 200 * 4;  // 5 ms

// C callbacks forward to the object whose `this` was registered with the stream or context.
void OnStreamRead(pa_stream*, size_t nBytes, void* pSelf) {
    static_cast<CHeardAudio*>(pSelf)->OnRead(nBytes);
}

void OnAnyState(void* pSelf) {
    static_cast<CHeardAudio*>(pSelf)->OnState();
}

void OnContextState(pa_context*, void* pSelf) {
    OnAnyState(pSelf);
}

void OnStreamState(pa_stream*, void* pSelf) {
    OnAnyState(pSelf);
}

// Steady-clock time as seconds since that clock's epoch. Read start times and HeardAt use this one
// scale.
double Seconds(CHeardAudio::Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

CHeardAudio::CHeardAudio() = default;

CHeardAudio::~CHeardAudio() {
    Stop();
}

// Creates the mainloop and context, connects, and starts the loop thread. It then waits for the
// context and the stream to become ready. On failure the objects already made stay in place until
// Stop or the destructor frees them.
bool CHeardAudio::Start(const std::string& strSource) {
    m_pLoop = pa_threaded_mainloop_new();
    m_pContext = pa_context_new(pa_threaded_mainloop_get_api(m_pLoop), "quillet heard audio");
    pa_context_set_state_callback(m_pContext, &OnContextState, this);
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_pLoop) < 0) {
        m_strError = "cannot connect to the sound server";
        return false;
    }
    // `pa_threaded_mainloop_wait` needs the loop lock held. It returns when OnState signals after
    // a state change, and a state outside IS_GOOD means the connection failed.
    pa_threaded_mainloop_lock(m_pLoop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(m_pContext)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(m_pLoop);
    }
    if (state != PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_pLoop);
        m_strError = "the sound server refused the connection";
        return false;
    }
    // 16-bit stereo at kRate. kFragmentBytes is 44100/200 × 4 = 880 bytes, which is 220 frames or
    // 5 ms.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    m_pStream = pa_stream_new(m_pContext, "heard", &spec, nullptr);
    pa_stream_set_state_callback(m_pStream, &OnStreamState, this);
    pa_stream_set_read_callback(m_pStream, &OnStreamRead, this);
    pa_buffer_attr attr{};
    // The all-ones value leaves maxlength to the server. ADJUST_LATENCY lets fragsize set the
    // record latency, and the timing flags keep latency queries current without a round trip.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_pStream, strSource.c_str(), &attr, flags) < 0) {
        pa_threaded_mainloop_unlock(m_pLoop);
        m_strError = std::string("cannot record ") + strSource;
        return false;
    }
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(m_pStream)) != PA_STREAM_READY &&
           PA_STREAM_IS_GOOD(streamState)) {
        pa_threaded_mainloop_wait(m_pLoop);
    }
    pa_threaded_mainloop_unlock(m_pLoop);
    if (streamState != PA_STREAM_READY) {
        m_strError = std::string("cannot record ") + strSource + ": " +
                     pa_strerror(pa_context_errno(m_pContext));
        return false;
    }
    return true;
}

// Stops the loop thread first, so no callback runs while the stream and context are released. Each
// pointer is reset, so a second call does nothing.
void CHeardAudio::Stop() {
    if (m_pLoop != nullptr) {
        pa_threaded_mainloop_stop(m_pLoop);
    }
    if (m_pStream != nullptr) {
        pa_stream_disconnect(m_pStream);
        pa_stream_unref(m_pStream);
        m_pStream = nullptr;
    }
    if (m_pContext != nullptr) {
        pa_context_disconnect(m_pContext);
        pa_context_unref(m_pContext);
        m_pContext = nullptr;
    }
    if (m_pLoop != nullptr) {
        pa_threaded_mainloop_free(m_pLoop);
        m_pLoop = nullptr;
    }
}

// Wakes whichever wait in Start is pending.
void CHeardAudio::OnState() {
    pa_threaded_mainloop_signal(m_pLoop, 0);
}

// Drains every readable fragment. A null data pointer with a size marks a hole, which is stored as
// zeros. The lock is held through the whole step, so m_reads is also guarded.
void CHeardAudio::OnRead(size_t) {
    const void* pData = nullptr;
    size_t nBytes = 0;
    while (pa_stream_readable_size(m_pStream) > 0 &&
           pa_stream_peek(m_pStream, &pData, &nBytes) == 0 && nBytes > 0) {
        std::lock_guard lock(m_mutex);
        if (pData != nullptr) {
            const auto* p = static_cast<const int16_t*>(pData);
            m_frames.insert(m_frames.end(), p, p + nBytes / 2);
        } else {
            m_frames.insert(m_frames.end(), nBytes / 2, 0);  // a hole: silence
        }
        pa_stream_drop(m_pStream);
        // The frame at the read position was heard the stream's latency ago.
        pa_usec_t nLatency = 0;
        int bNegative = 0;
        // dRead is the recorded length in seconds. m_frames holds samples, so its size is halved
        // to get stereo frames. dStart is now minus latency minus dRead: with 44100 frames
        // recorded, 30 ms latency and now at 100.000 s, frame 0 was heard at 98.970 s.
        if (pa_stream_get_latency(m_pStream, &nLatency, &bNegative) == 0) {
            const double dLatency = static_cast<double>(nLatency) / 1e6 * (bNegative ? -1 : 1);
            const double dRead = static_cast<double>(m_frames.size() / 2) / kRate;
            m_reads.push_back({dRead * kRate, Seconds(Clock::now()) - dLatency - dRead});
        }
    }
}

std::vector<int16_t> CHeardAudio::Frames() {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// Collects the reads whose position lies within a quarter second (11025 frames) after dFrame. It
// takes their median start, the upper middle for an even count, and adds dFrame/kRate. For
// example, starts {98.97, 98.98, 98.99} and frame 44100 give 99.98 s.
CHeardAudio::Clock::time_point CHeardAudio::HeardAt(double dFrame) {
    // What the reads just after the frame say: the server may have played ahead before a
    // stream came and taken it back (which a recording cannot), so the relation of
    // recorded frames to time holds only piecewise.
    std::vector<double> starts;
    {
        std::lock_guard lock(m_mutex);
        for (const Read& read : m_reads) {
            if (read.dFrame >= dFrame && read.dFrame <= dFrame + kLocalFrames) {
                starts.push_back(read.dStart);
            }
        }
    }
    if (starts.empty()) {
        // The default time point is the clock's epoch, earlier than any real call time.
        return {};
    }
    std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
    const double dAt = starts[starts.size() / 2] + dFrame / kRate;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dAt)));
}

// Uses the same window of reads as HeardAt and returns the range of their frame-0 estimates in
// milliseconds.
double CHeardAudio::SpreadMs(double dFrame) {
    std::vector<double> starts;
    {
        std::lock_guard lock(m_mutex);
        for (const Read& read : m_reads) {
            if (read.dFrame >= dFrame && read.dFrame <= dFrame + kLocalFrames) {
                starts.push_back(read.dStart);
            }
        }
    }
    if (starts.empty()) {
        return 0;
    }
    const auto [pMin, pMax] = std::minmax_element(starts.begin(), starts.end());
    return (*pMax - *pMin) * 1000;
}
