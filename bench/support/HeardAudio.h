// CHeardAudio: records what the default output plays, each frame with the moment it is
// heard, from the sound server's monitor of its default sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// A record stream on the server PULSE_SERVER names (PulseAudio or PipeWire's PulseAudio
// service), from the monitor of its default sink. The server tells, with each read, how
// long ago the frame at the read position was played by the sink; with the monotonic
// clock that gives every recorded frame the moment it was heard (a null sink plays in
// step with that clock).
class CHeardAudio {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRate = 44100;

    CHeardAudio();
    ~CHeardAudio();
    CHeardAudio(const CHeardAudio&) = delete;
    CHeardAudio& operator=(const CHeardAudio&) = delete;

    // Connects and starts recording; false with the reason in Error().
    bool Start(const std::string& strSource = "@DEFAULT_MONITOR@");
    void Stop();
    const std::string& Error() const { return m_strError; }

    // What was recorded: interleaved stereo 16-bit frames.
    std::vector<int16_t> Frames();
    // When recorded frame dFrame was heard: the median of what the reads of the next
    // quarter second say; a default time point when none came.
    Clock::time_point HeardAt(double dFrame);
    // How far those reads disagree (max - min, ms): the measure's own uncertainty.
    double SpreadMs(double dFrame);

    // Stream callbacks (the mainloop's thread).
    void OnRead(size_t nBytes);
    void OnState();

private:
    pa_threaded_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    std::string m_strError;
    std::mutex m_mutex;
    std::vector<int16_t> m_frames;
    static constexpr double kLocalFrames = kRate / 4.0;
    struct Read {
        double dFrame;  // frames recorded by then
        double dStart;  // its word on when frame 0 was heard (s, steady clock)
    };
    std::vector<Read> m_reads;
};
