// GstSkellan: caps negotiation into the filter's media type, in-place buffers, properties
// through IVocalRemover and of the element's own stage, presets, and the plugin's
// registration.
#include "vocalremover/gst/GstSkellan.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/dshow/MediaType.h"
#include "vocalremover/gst/SkellanHost.h"
#include "vocalremover/stage/StereoMeter.h"
#include "vocalremover/stage/StereoStage.h"

// Declares the element's own debug category, initialised in class_init, and makes it the default
// for the GST_* logging macros in this file.
GST_DEBUG_CATEGORY_STATIC(gst_skellan_debug);
#define GST_CAT_DEFAULT gst_skellan_debug

namespace {

// What the streaming thread keeps between buffers of 16-bit stereo.
struct SkellanStream {
    // Does the work beyond the filter for keep-bass, output and channel; given its rate in
    // set_caps and reset on a flush.
    skellan::CStereoStage stage;
    // Gathers the input's left-right statistics over a window of one second of frames, set in
    // set_caps, and hands out a reading when the window is full.
    skellan::CStereoMeter meter;
    std::vector<int16_t> original;  // the buffer before the filter, when the stage needs it
    std::vector<int16_t> filtered;  // the filter's output, when the buffer is not aligned
    bool stereo16 = false;          // the stage and the meter act on 16-bit stereo only
    // The negotiated sample rate, used by PostReading to turn frame counts into nanoseconds; 0
    // until set_caps succeeds.
    int rate = 0;
};

}  // namespace

struct _GstSkellan {
    // Must stay the first member, since the GObject casts between GstSkellan and GstBaseTransform
    // pointers rely on it.
    GstBaseTransform parent;
    // Made in init, destroyed in finalize; null only when the filter could not be had.
    skellan::CSkellanHost* host;
    // Made in init, destroyed in finalize; streaming thread (and set_caps, stop) only.
    SkellanStream* stream;
    // --- guarded by the object lock; the streaming thread copies it once per buffer
    skellan::StageSettings wanted;
    // Owned by the element: replaced by PostReading, freed in stop and finalize; get_property
    // hands out a copy through g_value_set_boxed.
    GstStructure* lastReading;  // the last reading posted, or null; guarded by the object lock
};

namespace {

// Property ids; GObject reserves 0, hence PROP_0. set_property relies on level, balance and gain
// being the only ids between PROP_0 and PROP_FILTER.
enum {
    PROP_0,
    PROP_LEVEL,
    PROP_BALANCE,
    PROP_GAIN,
    PROP_FILTER,
    PROP_KEEP_BASS,
    PROP_OUTPUT,
    PROP_CHANNEL,
    PROP_LAST_READING
};

// Reported by get_property for level, balance and gain when there is no filter to ask, and given
// as the param specs' defaults.
constexpr int DEFAULT_LEVEL = 100;
constexpr int DEFAULT_BALANCE = 50;
constexpr int DEFAULT_GAIN = 100;
constexpr int DEFAULT_KEEP_BASS = 0;
constexpr int MAX_KEEP_BASS = 1000;  // Hz: well above any bass line, below a voice's body
// Sets the meter window to rate * 1000 / 1000 frames, e.g. 44100 frames at 44100 Hz, so about one
// reading per second of audio.
constexpr gint64 READING_INTERVAL_MS = 1000;
constexpr size_t kFrameBytes = 2 * sizeof(int16_t);  // 16-bit stereo

// Registered once: the function-local static calls g_enum_register_static on the first call only,
// since registering the same type name twice fails; the zero entry ends the table.
GType gst_skellan_output_get_type() {
    static const GEnumValue values[] = {
        {static_cast<gint>(skellan::EStageOutput::Stereo),
         "The two sides in anti-phase, exactly the filter's output", "stereo"},
        {static_cast<gint>(skellan::EStageOutput::MonoSafe),
         "The two sides in phase, so a mono sum keeps the music", "mono-safe"},
        {0, nullptr, nullptr}};
    static const GType type = g_enum_register_static("GstSkellanOutput", values);
    return type;
}

// Same pattern as the output enum, for the channel property.
GType gst_skellan_channel_get_type() {
    static const GEnumValue values[] = {
        {static_cast<gint>(skellan::EStageChannel::Both), "Both channels, centre removed", "both"},
        {static_cast<gint>(skellan::EStageChannel::Left),
         "The left channel on both sides, nothing removed (multiplex)", "left"},
        {static_cast<gint>(skellan::EStageChannel::Right),
         "The right channel on both sides, nothing removed (multiplex)", "right"},
        {0, nullptr, nullptr}};
    static const GType type = g_enum_register_static("GstSkellanChannel", values);
    return type;
}

// Exactly what the filter accepts: 8- or 16-bit PCM, interleaved, any rate, and as many
// channels as a wave format can name.
#define SKELLAN_CAPS                                                                \
    "audio/x-raw, format = (string) { U8, S16LE }, layout = (string) interleaved, " \
    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 65535 ]"

// Both pads take the same caps, since the element works in place and never changes the format.
GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(SKELLAN_CAPS));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(SKELLAN_CAPS));

// Declared here because G_DEFINE_TYPE_WITH_CODE below names it before its definition.
void gst_skellan_preset_init(gpointer g_iface, gpointer iface_data);

}  // namespace

// Defines gst_skellan_get_type and gst_skellan_parent_class, which the handlers below chain up
// through, and adds the preset interface.
G_DEFINE_TYPE_WITH_CODE(GstSkellan, gst_skellan, GST_TYPE_BASE_TRANSFORM,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_PRESET, gst_skellan_preset_init))

namespace {

// Presets hold the filter's three settings only.
gchar** gst_skellan_get_property_names(GstPreset*) {
    // g_strdupv returns a newly allocated copy, so the caller may free the list with g_strfreev
    // while this array stays on the stack.
    const gchar* names[] = {"level", "balance", "gain", nullptr};
    return g_strdupv(const_cast<gchar**>(names));
}

void gst_skellan_preset_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<GstPresetInterface*>(g_iface);
    // Only the property names are overridden; saving and loading keep the interface's default
    // handling, which reads and writes the named properties.
    iface->get_property_names = gst_skellan_get_property_names;
}

// Level, balance and gain go straight to the filter's IVocalRemover; keep-bass, output and channel
// are only stored in wanted under the object lock, for the streaming thread to pick up with the
// next buffer.
void gst_skellan_set_property(GObject* object, guint prop_id, const GValue* value,
                              GParamSpec* pspec) {
    GstSkellan* self = GST_SKELLAN(object);
    skellan::IVocalRemover* params = self->host ? self->host->Parameters() : nullptr;
    if (params == nullptr) {
        // Without a filter only the filter's three properties are dropped, with a warning; ids
        // from PROP_FILTER on fall through to the switch, so the element's own settings are still
        // kept.
        if (prop_id > PROP_0 && prop_id < PROP_FILTER) {
            GST_WARNING_OBJECT(self, "no filter: %s not set", pspec->name);
            return;
        }
    }
    switch (prop_id) {
        case PROP_LEVEL:
            params->put_Level(g_value_get_int(value));
            break;
        case PROP_BALANCE:
            params->put_Balance(g_value_get_int(value));
            break;
        case PROP_GAIN:
            params->put_Gain(g_value_get_int(value));
            break;
        case PROP_KEEP_BASS:
            GST_OBJECT_LOCK(self);
            self->wanted.keepBassHz = g_value_get_int(value);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_OUTPUT:
            GST_OBJECT_LOCK(self);
            self->wanted.output = static_cast<skellan::EStageOutput>(g_value_get_enum(value));
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_CHANNEL:
            GST_OBJECT_LOCK(self);
            self->wanted.channel = static_cast<skellan::EStageChannel>(g_value_get_enum(value));
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

// Mirrors set_property: the filter's values are read back from it, with the defaults reported when
// there is no filter; the element's own settings come from wanted under the object lock.
void gst_skellan_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    GstSkellan* self = GST_SKELLAN(object);
    skellan::IVocalRemover* params = self->host ? self->host->Parameters() : nullptr;
    int v = 0;
    switch (prop_id) {
        case PROP_LEVEL:
            v = DEFAULT_LEVEL;
            if (params)
                params->get_Level(&v);
            g_value_set_int(value, v);
            break;
        case PROP_BALANCE:
            v = DEFAULT_BALANCE;
            if (params)
                params->get_Balance(&v);
            g_value_set_int(value, v);
            break;
        case PROP_GAIN:
            v = DEFAULT_GAIN;
            if (params)
                params->get_Gain(&v);
            g_value_set_int(value, v);
            break;
        case PROP_FILTER:
            // The pointer is handed out without a reference, as the param spec says, and is null
            // without a filter.
            g_value_set_pointer(value, self->host ? self->host->Filter() : nullptr);
            break;
        case PROP_KEEP_BASS:
            GST_OBJECT_LOCK(self);
            g_value_set_int(value, self->wanted.keepBassHz);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_OUTPUT:
            GST_OBJECT_LOCK(self);
            g_value_set_enum(value, static_cast<gint>(self->wanted.output));
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_CHANNEL:
            GST_OBJECT_LOCK(self);
            g_value_set_enum(value, static_cast<gint>(self->wanted.channel));
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_LAST_READING:
            GST_OBJECT_LOCK(self);
            // g_value_set_boxed copies the structure, so the caller's value stays valid after
            // PostReading replaces lastReading.
            g_value_set_boxed(value, self->lastReading);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
            break;
    }
}

// Refusing here fails the state change, so transform_ip never runs without a working host; a null
// host means the nothrow new in init failed.
gboolean gst_skellan_start(GstBaseTransform* trans) {
    GstSkellan* self = GST_SKELLAN(trans);
    if (self->host == nullptr || com::FAILED(self->host->Result())) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot load the Skellan filter."),
                          ("%s", self->host ? self->host->Error().c_str() : "out of memory"));
        return FALSE;
    }
    return TRUE;
}

gboolean gst_skellan_stop(GstBaseTransform* trans) {
    GstSkellan* self = GST_SKELLAN(trans);
    if (self->host != nullptr)
        self->host->Stop();
    // Cleared so that after a restart nothing is treated as 16-bit stereo until set_caps has seen
    // the new format.
    self->stream->stereo16 = false;
    GST_OBJECT_LOCK(self);
    // Matches the last-reading property's promise of null after the element stops.
    g_clear_pointer(&self->lastReading, gst_structure_free);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// Takes a copy under the object lock so the stage works on one consistent set even while
// set_property writes from another thread.
skellan::StageSettings WantedSettings(GstSkellan* self) {
    GST_OBJECT_LOCK(self);
    const skellan::StageSettings wanted = self->wanted;
    GST_OBJECT_UNLOCK(self);
    return wanted;
}

// A new stream starts with the settings as they are, without a fade.
void ResetStream(GstSkellan* self) {
    SkellanStream& stream = *self->stream;
    stream.stage.Want(WantedSettings(self));
    stream.stage.Reset();
    // The meter's partial window is dropped too, so the next reading covers only audio after the
    // flush.
    stream.meter.Reset();
}

// Only FLUSH_STOP resets the stream; every event, this one included, is then passed to the base
// class so its default handling still happens.
gboolean gst_skellan_sink_event(GstBaseTransform* trans, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
        ResetStream(GST_SKELLAN(trans));
    return GST_BASE_TRANSFORM_CLASS(gst_skellan_parent_class)->sink_event(trans, event);
}

// Read from the structure itself: a layout of more than two channels needs no channel
// positions here, since the filter treats every channel count alike.
gboolean gst_skellan_set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
    GstSkellan* self = GST_SKELLAN(trans);
    const GstStructure* s = gst_caps_get_structure(incaps, 0);
    const gchar* format = gst_structure_get_string(s, "format");
    gint rate = 0;
    gint channels = 0;
    uint16_t bits = 0;
    // Any other format leaves bits at 0, which the check below refuses.
    if (g_strcmp0(format, "U8") == 0) {
        bits = 8;
    } else if (g_strcmp0(format, "S16LE") == 0) {
        bits = 16;
    }
    // The same limits as SKELLAN_CAPS, checked again because the cast to uint16_t below would wrap
    // a larger channel count.
    if (bits == 0 || !gst_structure_get_int(s, "rate", &rate) || rate <= 0 ||
        !gst_structure_get_int(s, "channels", &channels) || channels < 1 || channels > 65535) {
        GST_WARNING_OBJECT(self, "unusable caps");
        return FALSE;
    }
    // The filter is told the format as a PCM wave media type: S16LE, 2 channels at 44100 Hz gives
    // 16 bits, 2 channels, 44100 samples a second.
    const dshow::CMediaType mt = dshow::MakeAudioType(
        dshow::WAVE_FORMAT_PCM, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), bits);
    // Without a host the format is refused with E_UNEXPECTED, which fails negotiation.
    const com::HRESULT hr = self->host ? self->host->SetFormat(mt) : com::E_UNEXPECTED;
    if (com::FAILED(hr)) {
        gchar* caps = gst_caps_to_string(incaps);
        GST_WARNING_OBJECT(self, "the filter refused %s: 0x%08X", caps, static_cast<unsigned>(hr));
        g_free(caps);
        return FALSE;
    }
    SkellanStream& stream = *self->stream;
    // Any other layout, e.g. U8 stereo or 16-bit with 6 channels, goes straight to the filter in
    // transform_ip with no stage or meter.
    stream.stereo16 = bits == 16 && channels == 2;
    stream.rate = rate;
    stream.stage.Want(WantedSettings(self));
    stream.stage.SetRate(rate);
    // gst_util_uint64_scale_int computes rate * 1000 / 1000 without overflow, so the window is one
    // second's worth of frames.
    stream.meter.SetWindow(
        static_cast<size_t>(gst_util_uint64_scale_int(rate, READING_INTERVAL_MS, 1000)));
    return TRUE;
}

// Posts the reading of the window that ends `frames` frames into `buf`.
void PostReading(GstSkellan* self, GstBuffer* buf, size_t frames) {
    const SkellanStream& stream = *self->stream;
    const skellan::StereoReading reading = self->stream->meter.TakeReading();
    // The reading's length in time: 48000 frames at 48000 Hz give one second.
    const GstClockTime duration =
        gst_util_uint64_scale_int(reading.frames, GST_SECOND, stream.rate);
    GstClockTime start = GST_CLOCK_TIME_NONE;
    // Timed only when the buffer has a PTS, else start stays GST_CLOCK_TIME_NONE. Example: PTS 10
    // s and a 1 s window that ended 960 frames into a 48 kHz buffer give end 10.02 s and start
    // 9.02 s; a start before 0 is held at 0.
    if (GST_BUFFER_PTS_IS_VALID(buf)) {
        const GstClockTime end =
            GST_BUFFER_PTS(buf) + gst_util_uint64_scale_int(frames, GST_SECOND, stream.rate);
        start = end > duration ? end - duration : 0;
    }
    const GstSegment& segment = GST_BASE_TRANSFORM(self)->segment;
    GstStructure* s = gst_structure_new(
        "skellan", "timestamp", G_TYPE_UINT64, start, "stream-time", G_TYPE_UINT64,
        gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, start), "running-time", G_TYPE_UINT64,
        gst_segment_to_running_time(&segment, GST_FORMAT_TIME, start), "duration", G_TYPE_UINT64,
        duration, "correlation", G_TYPE_DOUBLE, reading.correlation, "centre-share", G_TYPE_DOUBLE,
        reading.centreShare, "rms", G_TYPE_DOUBLE, reading.rmsDb, nullptr);
    // The posted message takes s, so the property keeps its own copy; the old one is swapped out
    // under the lock and freed after it, keeping the locked section short.
    GstStructure* copy = gst_structure_copy(s);
    GST_OBJECT_LOCK(self);
    std::swap(self->lastReading, copy);
    GST_OBJECT_UNLOCK(self);
    if (copy != nullptr)
        gst_structure_free(copy);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// Measures the input, runs the filter, then the stage when the settings ask for more than
// the filter. The plain settings touch nothing but the filter: bit-exact with it.
com::HRESULT ProcessStereo16(GstSkellan* self, GstBuffer* buf, uint8_t* data, long length) {
    SkellanStream& stream = *self->stream;
    // A trailing partial frame, e.g. 2 bytes of 4098, is left out of the meter and stage but still
    // given to the filter with the whole length.
    const size_t frames = static_cast<size_t>(length) / kFrameBytes;
    const size_t bytes = frames * kFrameBytes;
    // Buffers are aligned in practice; a sub-buffer at an odd offset is read through a copy.
    const bool aligned = reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0;
    // Settings are picked up once per buffer, so a property change takes effect at the next
    // buffer.
    stream.stage.Want(WantedSettings(self));
    const bool plain = stream.stage.IsPlain();
    // The filter overwrites data in place, so a copy of the input is kept whenever the stage needs
    // it after the filter or the samples cannot be read as int16_t where they lie.
    if (!plain || !aligned) {
        stream.original.resize(frames * 2);
        std::memcpy(stream.original.data(), data, bytes);
    }
    const int16_t* input =
        plain && aligned ? reinterpret_cast<const int16_t*>(data) : stream.original.data();
    // meter.Add takes frames up to the end of its window; each full window posts a reading at the
    // frame it ended on, so one large buffer can post several readings.
    for (size_t done = 0; done < frames;) {
        const size_t taken = stream.meter.Add(input + 2 * done, frames - done);
        done += taken;
        if (stream.meter.ReadingDue())
            PostReading(self, buf, done);
        else if (taken == 0)
            break;  // no window: nothing to read
    }
    // The filter works on the whole mapped length, in place.
    const com::HRESULT hr = self->host->Process(data, length);
    // With plain settings the filter's output is final; on failure the stage is skipped and the
    // error returned.
    if (plain || com::FAILED(hr))
        return hr;
    skellan::StageFilterValues values;
    // The stage is given the filter's current level and gain, read once per buffer.
    self->host->Parameters()->get_Level(&values.level);
    self->host->Parameters()->get_Gain(&values.gain);
    if (aligned) {
        stream.stage.Process(input, reinterpret_cast<int16_t*>(data), frames, values);
    } else {
        // At an odd address the filter's output is copied into aligned storage, processed there by
        // the stage and copied back.
        stream.filtered.resize(frames * 2);
        std::memcpy(stream.filtered.data(), data, bytes);
        stream.stage.Process(input, stream.filtered.data(), frames, values);
        std::memcpy(data, stream.filtered.data(), bytes);
    }
    return hr;
}

// Called on the buffer itself for each buffer, since init made the element in place.
GstFlowReturn gst_skellan_transform_ip(GstBaseTransform* trans, GstBuffer* buf) {
    GstSkellan* self = GST_SKELLAN(trans);
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr), ("cannot map the buffer"));
        return GST_FLOW_ERROR;
    }
    com::HRESULT hr = com::S_OK;
    // A buffer too large for the filter's long length fails with E_INVALIDARG rather than being
    // truncated.
    if (map.size > static_cast<gsize>(LONG_MAX)) {
        hr = com::E_INVALIDARG;
    } else if (self->stream->stereo16) {
        hr = ProcessStereo16(self, buf, map.data, static_cast<long>(map.size));
    } else {
        // Any format other than 16-bit stereo goes straight to the filter.
        hr = self->host->Process(map.data, static_cast<long>(map.size));
    }
    // Unmapped before the result is judged, so the buffer is released on both paths.
    gst_buffer_unmap(buf, &map);
    if (com::FAILED(hr)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr),
                          ("the filter failed on a buffer: 0x%08X", static_cast<unsigned>(hr)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// Runs once when the last reference goes: the host and stream made in init are deleted and the
// pointers cleared, then the parent class finalizes the rest.
void gst_skellan_finalize(GObject* object) {
    GstSkellan* self = GST_SKELLAN(object);
    delete self->host;
    self->host = nullptr;
    delete self->stream;
    self->stream = nullptr;
    g_clear_pointer(&self->lastReading, gst_structure_free);
    G_OBJECT_CLASS(gst_skellan_parent_class)->finalize(object);
}

}  // namespace

static void gst_skellan_class_init(GstSkellanClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(gst_skellan_debug, "skellan", 0, "Skellan vocal remover");

    gobject_class->set_property = gst_skellan_set_property;
    gobject_class->get_property = gst_skellan_get_property;
    gobject_class->finalize = gst_skellan_finalize;

    // The filter's properties accept any int, G_MININT to G_MAXINT, and pass it on unchanged; the
    // ranges in their descriptions are advice only.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobject_class, PROP_LEVEL,
        g_param_spec_int("level", "Level",
                         "Share of the centre removed, in percent: 0 to 100 (0 none, 100 all); "
                         "like the filter's own interface, any integer is kept and used as given",
                         G_MININT, G_MAXINT, DEFAULT_LEVEL, flags));
    g_object_class_install_property(
        gobject_class, PROP_BALANCE,
        g_param_spec_int("balance", "Balance",
                         "Weight of the left channel in the centre estimate, in percent: 0 to "
                         "100 (50 equal, 100 left only, 0 right only); any integer is kept and "
                         "used as given",
                         G_MININT, G_MAXINT, DEFAULT_BALANCE, flags));
    g_object_class_install_property(
        gobject_class, PROP_GAIN,
        g_param_spec_int("gain", "Gain",
                         "Output gain in percent: 0 to 300 (100 unity, 0 silence); any integer "
                         "is kept and used as given",
                         G_MININT, G_MAXINT, DEFAULT_GAIN, flags));
    g_object_class_install_property(
        gobject_class, PROP_FILTER,
        g_param_spec_pointer("filter", "Filter",
                             "The element's Skellan filter (an IBaseFilter, valid while the "
                             "element lives; no reference is added)",
                             static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    // The element's own settings: changed while playing, each cross-fades in 20 ms.
    const auto live = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                               GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        gobject_class, PROP_KEEP_BASS,
        g_param_spec_int(
            "keep-bass", "Keep bass",
            "Crossover in Hz (0 off): below it the original passes, above it the "
            "centre is removed; 4th-order Linkwitz-Riley bands that sum back flat. "
            "16-bit stereo only; held below 45% of the rate; a change cross-fades in 20 ms",
            0, MAX_KEEP_BASS, DEFAULT_KEEP_BASS, live));
    g_object_class_install_property(
        gobject_class, PROP_OUTPUT,
        g_param_spec_enum("output", "Output",
                          "stereo: the filter's two sides in anti-phase (they cancel in a mono "
                          "sum); mono-safe: the two sides in phase in proportion to the level, "
                          "so a mono speaker keeps the music. 16-bit stereo only",
                          gst_skellan_output_get_type(),
                          static_cast<gint>(skellan::EStageOutput::Stereo), live));
    g_object_class_install_property(
        gobject_class, PROP_CHANNEL,
        g_param_spec_enum("channel", "Channel",
                          "both: remove the centre; left or right: play that channel on both "
                          "sides with the gain, nothing removed (multiplex discs, music on one "
                          "channel). 16-bit stereo only",
                          gst_skellan_channel_get_type(),
                          static_cast<gint>(skellan::EStageChannel::Both), live));

    g_object_class_install_property(
        gobject_class, PROP_LAST_READING,
        g_param_spec_boxed("last-reading", "Last reading",
                           "The structure of the last \"skellan\" element message (correlation, "
                           "centre-share, rms, times), for applications that do not watch the "
                           "bus; null before the first and after the element stops",
                           GST_TYPE_STRUCTURE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "Skellan vocal remover", "Filter/Effect/Audio",
        "Removes the centre of the stereo image, where a lead vocal usually sits, from 16-bit "
        "stereo PCM through the Skellan filter, optionally keeping the bass, in phase for mono "
        "speakers, or playing one channel; other PCM passes unchanged. Posts an element "
        "message \"skellan\" about once a second with the input's left-right correlation, "
        "centre-share (0 to 1) and rms (dB)",
        "Quillet developers");

    // start and stop bracket streaming, set_caps runs before the first buffer of each format, and
    // sink_event sees FLUSH_STOP.
    trans_class->start = GST_DEBUG_FUNCPTR(gst_skellan_start);
    trans_class->stop = GST_DEBUG_FUNCPTR(gst_skellan_stop);
    trans_class->set_caps = GST_DEBUG_FUNCPTR(gst_skellan_set_caps);
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(gst_skellan_transform_ip);
    trans_class->sink_event = GST_DEBUG_FUNCPTR(gst_skellan_sink_event);
    // Passthrough (set by a host that switches the removal off) leaves buffers untouched.
    trans_class->transform_ip_on_passthrough = FALSE;
}

// Runs for each new element. The host is made with nothrow new so a failed allocation leaves host
// null for start to report; a host that loaded but failed is kept, its error logged here and again
// by start.
static void gst_skellan_init(GstSkellan* self) {
    self->host = new (std::nothrow) skellan::CSkellanHost();
    if (self->host != nullptr && com::FAILED(self->host->Result())) {
        GST_WARNING_OBJECT(self, "%s", self->host->Error().c_str());
    }
    // wanted starts from the StageSettings defaults; in place means GstBaseTransform calls
    // transform_ip instead of copying into an output buffer.
    self->stream = new SkellanStream();
    self->wanted = skellan::StageSettings{};
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

static gboolean plugin_init(GstPlugin* plugin) {
    // Rank none: like a filter of merit "do not use", never plugged in on its own.
    return gst_element_register(plugin, "skellan", GST_RANK_NONE, GST_TYPE_SKELLAN);
}

// Declares the plugin named skellan with plugin_init as its entry point; SKELLAN_VERSION comes
// from the build.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, skellan,
                  "Skellan vocal remover, hosting the Skellan filter library", plugin_init,
                  SKELLAN_VERSION, "unknown", "Skellan", "Unknown package origin")
