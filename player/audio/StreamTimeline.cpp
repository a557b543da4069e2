// CStreamTimeline: what the decoder left untrimmed and where its timestamps stand.
#include "player/audio/StreamTimeline.h"

#include <algorithm>
#include <string_view>

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include "player/audio/GstHolder.h"

namespace {

// Segment start minus its stream time: what an edit list adds to every timestamp.
int64_t StartMinusTime(GstEvent* pEvent) {
    // A segment in any format other than TIME counts as 0. The casts are signed, so a start below
    // the stream time gives a negative shift. For example, start 1 s and time 0 give 1,000,000,000
    // ns.
    const GstSegment* pSegment = nullptr;
    gst_event_parse_segment(pEvent, &pSegment);
    if (pSegment == nullptr || pSegment->format != GST_FORMAT_TIME) {
        return 0;
    }
    return static_cast<int64_t>(pSegment->start) - static_cast<int64_t>(pSegment->time);
}

// A segment and caps event reaches the decoder before its first buffer, so the codec and the
// edited start are recorded by the time OnDecoderBuffer decides.
GstPadProbeReturn OnDecoderInput(GstPad*, GstPadProbeInfo* pInfo, gpointer pSelf) {
    auto* self = static_cast<CStreamTimeline*>(pSelf);
    if ((GST_PAD_PROBE_INFO_TYPE(pInfo) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
        GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
        self->OnDecoderBuffer(gst_buffer_get_audio_clipping_meta(pBuffer) != nullptr);
        // Removing the probe here means segments that reach the decoder after a seek no longer
        // reach OnDecoderSegment; the output side is followed by OnConverterOutput.
        return GST_PAD_PROBE_REMOVE;  // only the first buffer tells
    }
    GstEvent* pEvent = GST_PAD_PROBE_INFO_EVENT(pInfo);
    if (GST_EVENT_TYPE(pEvent) == GST_EVENT_CAPS) {
        GstCaps* pCaps = nullptr;
        gst_event_parse_caps(pEvent, &pCaps);
        const GstStructure* pStruct = pCaps != nullptr ? gst_caps_get_structure(pCaps, 0) : nullptr;
        if (pStruct != nullptr) {
            int nVersion = 0;
            int nLayer = 0;
            // A field the caps lack leaves its 0, which matches neither MP3 nor AAC.
            gst_structure_get_int(pStruct, "mpegversion", &nVersion);
            gst_structure_get_int(pStruct, "layer", &nLayer);
            self->OnDecoderCaps(gst_structure_get_name(pStruct), nVersion, nLayer);
        }
    } else if (GST_EVENT_TYPE(pEvent) == GST_EVENT_SEGMENT) {
        self->OnDecoderSegment(StartMinusTime(pEvent));
    }
    return GST_PAD_PROBE_OK;
}

// Every segment leaving the converter, including each one after a seek, replaces the shift, so
// SourceFrame always uses the latest.
GstPadProbeReturn OnConverterOutput(GstPad*, GstPadProbeInfo* pInfo, gpointer pSelf) {
    GstEvent* pEvent = GST_PAD_PROBE_INFO_EVENT(pInfo);
    if (GST_EVENT_TYPE(pEvent) == GST_EVENT_SEGMENT) {
        static_cast<CStreamTimeline*>(pSelf)->OnOutputSegment(StartMinusTime(pEvent));
    }
    return GST_PAD_PROBE_OK;
}

// decodebin adds its demuxers, parsers and decoders as it finds the stream's type; an
// audio decoder's input tells the codec and whether the parser trimmed the stream.
void OnElementAdded(GstBin*, GstBin*, GstElement* pElement, gpointer pSelf) {
    GstElementFactory* pFactory = gst_element_get_factory(pElement);
    const char* szKlass =
        pFactory != nullptr ? gst_element_factory_get_metadata(pFactory, GST_ELEMENT_METADATA_KLASS)
                            : nullptr;
    // Only a factory whose class names both "Decoder" and "Audio" gets the probe. For example,
    // "Codec/Decoder/Audio" passes, while a parser or demuxer does not.
    if (szKlass == nullptr || std::string_view(szKlass).find("Decoder") == std::string_view::npos ||
        std::string_view(szKlass).find("Audio") == std::string_view::npos) {
        return;
    }
    const GstPtr<GstPad> pPad(gst_element_get_static_pad(pElement, "sink"));
    if (pPad != nullptr) {
        gst_pad_add_probe(pPad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &OnDecoderInput, pSelf, nullptr);
    }
}

}  // namespace

void CStreamTimeline::Reset() {
    m_codec = Codec::Other;
    m_bDecided = false;
    m_bEditedStart = false;
    m_nLeading = 0;
    m_nOutputShift = 0;
}

void CStreamTimeline::Watch(GstElement* pDecodeBin, GstElement* pConverter) {
    // deep-element-added also fires for elements inside decodebin's child bins, which is where its
    // decoders are added.
    g_signal_connect(pDecodeBin, "deep-element-added", G_CALLBACK(OnElementAdded), this);
    const GstPtr<GstPad> pPad(gst_element_get_static_pad(pConverter, "src"));
    gst_pad_add_probe(pPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnConverterOutput, this,
                      nullptr);
}

void CStreamTimeline::OnDecoderCaps(const char* szMedia, int nMpegVersion, int nLayer) {
    // Caps that arrive after the decision, or that are not "audio/mpeg", leave the codec as it
    // was. MPEG-1 audio other than layer 3 stays Other.
    if (m_bDecided || std::string_view(szMedia) != "audio/mpeg") {
        return;
    }
    if (nMpegVersion == 1 && nLayer == 3) {
        m_codec = Codec::Mp3;
    } else if (nMpegVersion == 2 || nMpegVersion == 4) {
        m_codec = Codec::Aac;
    }
}

void CStreamTimeline::OnDecoderSegment(int64_t nStartMinusTime) {
    if (!m_bDecided) {
        // Only the segments before the first buffer count. A later one with start equal to time
        // can clear the flag again until the decision.
        m_bEditedStart = nStartMinusTime != 0;
    }
}

void CStreamTimeline::OnDecoderBuffer(bool bClipped) {
    // exchange makes the decision exactly once, even if more than one decoder delivers a first
    // buffer; the first to arrive wins.
    if (m_bDecided.exchange(true)) {
        return;
    }
    // A parser that read the stream's delay clips its first frames; an edit list moves the
    // start past the priming. Either way GStreamer trims, and nothing is left to do.
    if (bClipped || m_bEditedStart) {
        return;
    }
    // For example, an untrimmed MP3 gets 1105 leading frames, so that pipeline frame 1105 becomes
    // source frame 0.
    if (m_codec == Codec::Mp3) {
        m_nLeading = kMp3Delay;
    } else if (m_codec == Codec::Aac) {
        m_nLeading = kAacPriming;
    }
}

void CStreamTimeline::OnOutputSegment(int64_t nStartMinusTime) {
    m_nOutputShift = nStartMinusTime;
}

// The shift's magnitude is scaled, because the scaling function is unsigned, and the sign is put
// back afterwards. At 44100 Hz a 1 s shift is 44100 frames, so with MP3's 1105 lead, pipeline
// frame 45205 maps to source frame 0.
int64_t CStreamTimeline::SourceFrame(int64_t nPtsFrame, int nRate) const {
    const int64_t nShift = m_nOutputShift;
    const auto nShiftFrames = static_cast<int64_t>(
        gst_util_uint64_scale_round(static_cast<guint64>(nShift < 0 ? -nShift : nShift),
                                    static_cast<guint64>(nRate), GST_SECOND));
    return nPtsFrame - (nShift < 0 ? -nShiftFrames : nShiftFrames) - m_nLeading;
}

uint64_t CStreamTimeline::SeekTime(int64_t nFrame, int nRate) const {
    // A negative frame is clamped to 0 before the lead is added. For frame 0 of an untrimmed MP3
    // at 44100 Hz, 1105 s/44100 is 25,056,689.3 ns, rounded up to 25,056,690 ns. The output shift
    // plays no part here.
    return gst_util_uint64_scale_ceil(
        static_cast<guint64>(std::max<int64_t>(nFrame, 0) + m_nLeading), GST_SECOND,
        static_cast<guint64>(nRate));
}
