// CStreamTimeline: maps a decoder's output times onto the source's own timeline.
#pragma once

#include <atomic>
#include <cstdint>

typedef struct _GstElement GstElement;

// A lossy encoder starts its stream with samples that are not the source's: an MP3 encoder
// delay (LAME: 576) plus the decoder's own delay (529), an AAC encoder's priming (1024).
// Containers may say how many (a LAME tag, an MP4 edit list) and GStreamer then trims them;
// when nothing says, the decoded audio starts late by that much and everything drawn
// against it would be early. This class learns, per stream, what GStreamer left untrimmed
// and where the pipeline's timestamps stand against stream time (an edit list moves them),
// so that frame F of the decoded audio is frame F of the source, also after a seek.
//
// Threads: Reset and Watch on the owner's thread while the pipeline stands in NULL; the
// probes on the streaming thread; the queries on any thread.
class CStreamTimeline {
public:
    // What GStreamer leaves untrimmed when a stream does not say: LAME's encoder delay plus
    // the MP3 decoder's delay, and one AAC frame.
    static constexpr int64_t kMp3Delay = 576 + 529;
    static constexpr int64_t kAacPriming = 1024;

    // Forgets the last stream.
    void Reset();
    // Watches the decoders pDecodeBin adds and the segments leaving pConverter's "src" pad.
    // Both must stay in the pipeline while it runs.
    void Watch(GstElement* pDecodeBin, GstElement* pConverter);

    // Frames the decoded stream carries before the source's first one.
    int64_t LeadingFrames() const { return m_nLeading; }
    // The source frame of a decoded buffer that starts at frame nPtsFrame of the pipeline's
    // timestamps, at nRate frames/s; negative within the untrimmed lead.
    int64_t SourceFrame(int64_t nPtsFrame, int nRate) const;
    // The stream time (ns) to seek the pipeline to for source frame nFrame, rounded up.
    uint64_t SeekTime(int64_t nFrame, int nRate) const;

    // Probe bodies (streaming thread); public for the C callbacks only.
    void OnDecoderCaps(const char* szMedia, int nMpegVersion, int nLayer);
    void OnDecoderSegment(int64_t nStartMinusTime);
    void OnDecoderBuffer(bool bClipped);
    void OnOutputSegment(int64_t nStartMinusTime);

private:
    enum class Codec { Other, Mp3, Aac };
    std::atomic<Codec> m_codec{Codec::Other};
    std::atomic<bool> m_bDecided{false};
    std::atomic<bool> m_bEditedStart{false};  // the first segment did not start at time 0
    std::atomic<int64_t> m_nLeading{0};
    std::atomic<int64_t> m_nOutputShift{0};  // ns: segment start minus its stream time
};
