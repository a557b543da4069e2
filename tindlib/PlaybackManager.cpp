// CPlaybackManager on a GStreamer appsrc pipeline.
#include "tindlib/PlaybackManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

namespace tindlib {

namespace {

constexpr GstClockTime kStateTimeout = 5 * GST_SECOND;
// How often the sink's position is really asked for while playing.
constexpr GstClockTime kRequeryInterval = 10 * GST_MSECOND;
// How far the time is carried past the sink's last reported position.
constexpr uint64_t kCarryLimit = 50 * GST_MSECOND;

uint64_t SteadyNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
// A position this far past the audio handed over cannot have been heard.
constexpr GstClockTime kPositionSlack = 100 * GST_MSECOND;
// How often the real output is tried again while the audio goes to the discarding one.
constexpr auto kOutputRetry = std::chrono::seconds(2);

GstAudioFormat AudioFormatFor(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return GST_AUDIO_FORMAT_UNKNOWN;
    }
    switch (format.wBitsPerSample) {
        case 8:
            return GST_AUDIO_FORMAT_U8;
        case 16:
            return GST_AUDIO_FORMAT_S16LE;
        case 24:
            return GST_AUDIO_FORMAT_S24LE;
        case 32:
            return GST_AUDIO_FORMAT_S32LE;
        default:
            return GST_AUDIO_FORMAT_UNKNOWN;
    }
}

std::string SinkDescription() {
    const char* pEnv = std::getenv("TINDLIB_AUDIO_SINK");
    return pEnv != nullptr && *pEnv != '\0' ? pEnv : "autoaudiosink";
}

// The buffer a sound server's client sink gets. PulseAudio's null output renders up to 2 s
// ahead while idle and, for a new stream, takes back only as much as the stream's own
// latency, which is about half this buffer: with 2 s, a new stream was heard up to a second
// after its time had begun to run, and the time then stood still until the sound caught up.
// With less still, a new stream did not start until the output's next block. What is heard
// is still the clock: the sink reports its latency.
constexpr gint64 kServerBufferUs = 4000000;

// Gives a PulseAudio sink the longer buffer, also the one autoaudiosink puts in place.
void OnElementAdded(GstBin*, GstBin*, GstElement* pElement, gpointer) {
    GstElementFactory* pFactory = gst_element_get_factory(pElement);
    if (pFactory != nullptr &&
        g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(pFactory)), "pulsesink") == 0) {
        g_object_set(pElement, "buffer-time", kServerBufferUs, nullptr);
    }
}

// Where the audio goes when there is no output: a sink that discards it against the
// clock, so the track still plays in time.
constexpr const char* kDiscardSink = "fakesink sync=true";

// The vocal remover takes 8- and 16-bit PCM as it comes; deeper samples play without it
// rather than be cut down to 16 bits.
bool FilterTakes(const WAVEFORMATEX& format) {
    return format.wBitsPerSample == 8 || format.wBitsPerSample == 16;
}

bool IsFakeSinkDescription(const std::string& strSink) {
    return strSink.find("fakesink") != std::string::npos;
}

bool IsFakeSink(GstElement* pElement) {
    GstElementFactory* pFactory = gst_element_get_factory(pElement);
    return pFactory != nullptr &&
           g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(pFactory)), "fakesink") == 0;
}

// Whether a sink inside the pipeline is a fake one: autoaudiosink falls back to one when
// it finds no server or device.
bool PlaysIntoFakeSink(GstBin* pBin) {
    bool bFake = false;
    GstIterator* pIt = gst_bin_iterate_recurse(pBin);
    GValue item = G_VALUE_INIT;
    while (!bFake && gst_iterator_next(pIt, &item) == GST_ITERATOR_OK) {
        auto* pElement = GST_ELEMENT(g_value_get_object(&item));
        bFake = GST_OBJECT_FLAG_IS_SET(pElement, GST_ELEMENT_FLAG_SINK) && IsFakeSink(pElement);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pIt);
    return bFake;
}

}  // namespace

// Nobody reads this pipeline's bus: everything is handled here, on the thread that posts,
// and dropped, so that messages do not pile up over a long playback. ASYNC_DONE is the
// pipeline's own: every sink, whatever a bin put in place, has prerolled.
GstBusSyncReply OnPipelineMessage(GstBus*, GstMessage* pMsg, gpointer pFlags) {
    auto* flags = static_cast<CPlaybackManager::BusFlags*>(pFlags);
    switch (GST_MESSAGE_TYPE(pMsg)) {
        case GST_MESSAGE_ASYNC_DONE:
            flags->bAudioArrived = true;
            break;
        case GST_MESSAGE_EOS:
            flags->bEnded = true;
            break;
        case GST_MESSAGE_ERROR:
            // The output failed (its server went away, its device vanished): the owner
            // rebuilds it.
            flags->bFailed = true;
            break;
        default:
            break;
    }
    // Dropping hands the message back to us: it holds its source element alive until unreffed.
    gst_message_unref(pMsg);
    return GST_BUS_DROP;
}

CPlaybackManager::CPlaybackManager() {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
}

CPlaybackManager::~CPlaybackManager() {
    Close();
}

void CPlaybackManager::SetError(const std::string& strError) {
    std::lock_guard<std::mutex> guard(m_errorMutex);
    m_strError = strError;
}

std::string CPlaybackManager::GetLastError() const {
    std::lock_guard<std::mutex> guard(m_errorMutex);
    return m_strError;
}

bool CPlaybackManager::Open(const WAVEFORMATEX& format, IFeed* pFeed) {
    Close();
    if (AudioFormatFor(format) == GST_AUDIO_FORMAT_UNKNOWN || format.nChannels == 0 ||
        format.nSamplesPerSec == 0 || pFeed == nullptr) {
        SetError("unsupported sample format");
        return false;
    }
    {
        std::lock_guard<std::mutex> feed(m_feedMutex);
        m_pFeed = pFeed;
        m_format = format;
    }
    if (!BuildOutput()) {
        std::lock_guard<std::mutex> feed(m_feedMutex);
        m_pFeed = nullptr;
        return false;
    }
    return true;
}

bool CPlaybackManager::Reopen() {
    if (m_pPipeline == nullptr) {
        return false;
    }
    Release();
    m_bStarted = false;
    return BuildOutput();
}

bool CPlaybackManager::BuildOutput() {
    StopWatching();
    const std::string strSink = SinkDescription();
    bool bHasOutput = BuildWithFilter(strSink, m_format);
    // A fake sink asked for by name is what the caller wants; one put in by autoaudiosink
    // means nothing can play, and it need not keep time: ours does.
    if (bHasOutput && !IsFakeSinkDescription(strSink) && PlaysIntoFakeSink(GST_BIN(m_pPipeline))) {
        Release();
        bHasOutput = false;
    }
    m_bHasOutput = bHasOutput;
    if (!bHasOutput && !BuildWithFilter(kDiscardSink, m_format)) {
        return false;
    }
    // What a sink that could not open said is not about the pipeline that plays.
    m_flags.bFailed = false;
    m_flags.bEnded = false;
    m_flags.bAudioArrived = false;
    if (!bHasOutput) {
        StartWatching(strSink);
    }
    return true;
}

bool CPlaybackManager::OutputAnswers(const std::string& strSink) {
    GstElement* pProbe = gst_parse_launch(("audiotestsrc ! " + strSink).c_str(), nullptr);
    if (pProbe == nullptr) {
        return false;
    }
    gst_object_ref_sink(pProbe);
    const bool bAnswers =
        gst_element_set_state(pProbe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE &&
        !PlaysIntoFakeSink(GST_BIN(pProbe));
    gst_element_set_state(pProbe, GST_STATE_NULL);
    gst_object_unref(pProbe);
    return bAnswers;
}

void CPlaybackManager::StartWatching(const std::string& strSink) {
    // Detached, with state of its own: a server that never answers may hold a try for
    // good, and closing the output must not wait for it.
    m_pWatch = std::make_shared<WatchState>();
    std::thread([pWatch = m_pWatch, strSink] {
        std::unique_lock<std::mutex> lock(pWatch->mutex);
        while (!pWatch->wake.wait_for(lock, kOutputRetry, [&] { return pWatch->bStop; })) {
            lock.unlock();
            const bool bBack = OutputAnswers(strSink);
            lock.lock();
            if (bBack) {
                pWatch->bBack = true;
                return;
            }
        }
    }).detach();
}

void CPlaybackManager::StopWatching() {
    if (m_pWatch == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pWatch->mutex);
        m_pWatch->bStop = true;
    }
    m_pWatch->wake.notify_all();
    m_pWatch.reset();
}

bool CPlaybackManager::IsOutputBack() const {
    return m_pWatch != nullptr && m_pWatch->bBack;
}

bool CPlaybackManager::BuildWithFilter(const std::string& strSink, const WAVEFORMATEX& format) {
    if (FilterTakes(format) && IsVocalRemoverAvailable()) {
        const std::string strError = GetLastError();
        if (Build(strSink, format, true)) {
            return true;
        }
        SetError(strError);  // the output may still work without the filter
    }
    return Build(strSink, format, false);
}

bool CPlaybackManager::Build(const std::string& strSink, const WAVEFORMATEX& format, bool bFilter) {
    const std::string strLaunch = std::string("appsrc name=src format=time is-live=false ! ") +
                                  (bFilter ? "skellan name=tindlib_vocals ! " : "") +
                                  "audioconvert ! volume name=tindlib_volume ! audioresample ! " +
                                  strSink;
    GError* pError = nullptr;
    GstElement* pPipeline = gst_parse_launch(strLaunch.c_str(), &pError);
    if (pError != nullptr) {
        SetError(std::string("cannot build the output: ") + pError->message);
        g_error_free(pError);
        if (pPipeline != nullptr) {
            gst_object_unref(pPipeline);
        }
        return false;
    }
    if (!GST_IS_PIPELINE(pPipeline)) {
        SetError("the output description is not a pipeline");
        gst_object_unref(pPipeline);
        return false;
    }
    m_pPipeline = GST_ELEMENT(gst_object_ref_sink(pPipeline));  // floating: now ours
    m_pSrc = gst_bin_get_by_name(GST_BIN(m_pPipeline), "src");
    m_pFilter = bFilter ? gst_bin_get_by_name(GST_BIN(m_pPipeline), "tindlib_vocals") : nullptr;
    m_pVolume = gst_bin_get_by_name(GST_BIN(m_pPipeline), "tindlib_volume");
    ApplyPassthrough();
    ApplyVocalOptions();
    ApplyVolume();

    GstAudioInfo info;
    gst_audio_info_set_format(&info, AudioFormatFor(format),
                              static_cast<gint>(format.nSamplesPerSec), format.nChannels, nullptr);
    GstCaps* pCaps = gst_audio_info_to_caps(&info);
    // One block queued at a time keeps the device close to the source.
    g_object_set(m_pSrc, "caps", pCaps, "max-bytes",
                 static_cast<guint64>(kBlockFrames * format.nBlockAlign), "block", FALSE, nullptr);
    gst_caps_unref(pCaps);
    g_signal_connect(m_pSrc, "need-data", G_CALLBACK(OnNeedData), this);

    GstBus* pBus = gst_element_get_bus(m_pPipeline);
    gst_bus_set_sync_handler(pBus, OnPipelineMessage, &m_flags, nullptr);
    gst_object_unref(pBus);
    g_signal_connect(m_pPipeline, "deep-element-added", G_CALLBACK(OnElementAdded), nullptr);
    GstIterator* pIt = gst_bin_iterate_recurse(GST_BIN(m_pPipeline));
    gst_iterator_foreach(
        pIt,
        [](const GValue* pItem, gpointer) {
            OnElementAdded(nullptr, nullptr, GST_ELEMENT(g_value_get_object(pItem)), nullptr);
        },
        nullptr);
    gst_iterator_free(pIt);

    // Audio sinks open their device on the way to READY: no server or device fails here.
    if (gst_element_set_state(m_pPipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        SetError("the audio output cannot be opened");
        Release();
        return false;
    }
    return true;
}

void CPlaybackManager::Release() {
    if (m_pPipeline == nullptr) {
        return;
    }
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    GstBus* pBus = gst_element_get_bus(m_pPipeline);
    gst_bus_set_sync_handler(pBus, nullptr, nullptr, nullptr);
    gst_object_unref(pBus);
    gst_object_unref(m_pSrc);
    if (m_pFilter != nullptr) {
        gst_object_unref(m_pFilter);
        m_pFilter = nullptr;
    }
    if (m_pVolume != nullptr) {
        gst_object_unref(m_pVolume);
        m_pVolume = nullptr;
    }
    gst_object_unref(m_pPipeline);
    m_pSrc = nullptr;
    m_pPipeline = nullptr;
}

void CPlaybackManager::Close() {
    StopWatching();
    if (m_pPipeline == nullptr) {
        return;
    }
    Release();  // the streaming thread has stopped: the feed can go
    std::lock_guard<std::mutex> feed(m_feedMutex);
    m_pFeed = nullptr;
    m_bStarted = false;
}

bool CPlaybackManager::Start() {
    if (m_pPipeline == nullptr) {
        return false;
    }
    Halt();
    m_nPushedFrames = 0;
    m_flags.bAudioArrived = false;
    m_flags.bEnded = false;
    m_bStarted = true;
    m_bCacheValid = false;
    m_nCachePos = 0;
    m_nReported = 0;
    {
        std::lock_guard<std::mutex> feed(m_feedMutex);
        ResetShifter();
    }
    return gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void CPlaybackManager::Halt() {
    if (m_pPipeline != nullptr) {
        // READY stops the streaming thread, drops every queued buffer and ends the sound
        // server's stream: the next Start plays on a new one.
        gst_element_set_state(m_pPipeline, GST_STATE_READY);
        gst_element_get_state(m_pPipeline, nullptr, nullptr, kStateTimeout);
    }
    m_bStarted = false;
    m_flags.bEnded = false;
    m_bCacheValid = false;
}

bool CPlaybackManager::QueryTime(double* pSeconds) const {
    if (!m_bStarted || !m_flags.bAudioArrived) {
        return false;
    }
    const uint64_t nNow = SteadyNanoseconds();
    if (!m_bCacheValid || nNow - m_nQueryWall >= kRequeryInterval) {
        gint64 nPos = -1;
        if (!gst_element_query_position(m_pPipeline, GST_FORMAT_TIME, &nPos) || nPos < 0 ||
            static_cast<uint64_t>(nPos) > PushedTime() + kPositionSlack) {
            m_bCacheValid = false;
            return false;
        }
        // The heard time of one stretch never goes back: an earlier one is a sink that has
        // lost its time (it answers 0 when its clock does), not a position.
        if (m_bCacheValid && static_cast<uint64_t>(nPos) < m_nCachePos) {
            m_bCacheValid = false;
            return false;
        }
        m_nQueryWall = nNow;
        if (static_cast<uint64_t>(nPos) > m_nCachePos) {
            m_nCachePos = static_cast<uint64_t>(nPos);
            m_nCacheWall = nNow;
            m_bCacheValid = true;
        }
        // A sink still starting up reports a standing position that the time must not run
        // ahead of: it is carried forward only once seen moving.
        if (!m_bCacheValid) {
            *pSeconds = static_cast<double>(std::max(m_nCachePos, m_nReported)) / GST_SECOND;
            return true;
        }
    }
    // From the last change of the sink's position the time runs on with the steady clock: a
    // server may move the position only once a cycle (PipeWire: every 21-42 ms). Never
    // further than a cycle or two, nor past the audio handed over: a sink that stalls stops
    // the time too.
    const uint64_t nCarried =
        std::min({m_nCachePos + std::min(nNow - m_nCacheWall, kCarryLimit), PushedTime()});
    m_nReported = std::max({m_nReported, m_nCachePos, nCarried});
    *pSeconds = static_cast<double>(m_nReported) / GST_SECOND;
    return true;
}

uint64_t CPlaybackManager::PushedTime() const {
    return gst_util_uint64_scale(static_cast<guint64>(m_nPushedFrames.load()), GST_SECOND,
                                 m_format.nSamplesPerSec);
}

void CPlaybackManager::OnNeedData(GstElement* pSrc, unsigned, void* pSelf) {
    auto* self = static_cast<CPlaybackManager*>(pSelf);
    std::lock_guard<std::mutex> feed(self->m_feedMutex);
    const int64_t nAlign = self->m_format.nBlockAlign;
    const uint32_t nRate = self->m_format.nSamplesPerSec;
    GstBuffer* pBuffer =
        gst_buffer_new_allocate(nullptr, static_cast<gsize>(kBlockFrames * nAlign), nullptr);
    GstMapInfo map;
    gst_buffer_map(pBuffer, &map, GST_MAP_WRITE);
    int64_t nFrames = 0;
    try {
        // A key or tempo asked for since the last buffer: cross-faded into from here.
        if (self->m_shifter.GetSemitones() != self->m_nSemitones ||
            self->m_shifter.GetTempo() != self->m_dTempo) {
            self->m_shifter.Change(self->m_nSemitones, self->m_dTempo);
        }
        nFrames = self->m_shifter.Fill(map.data, kBlockFrames, [self](uint8_t* p, int64_t n) {
            return self->m_pFeed->Fill(p, n);
        });
    } catch (...) {
        nFrames = 0;  // a failing source ends the playback; nothing unwinds into GStreamer
    }
    gst_buffer_unmap(pBuffer, &map);
    if (nFrames <= 0) {
        gst_buffer_unref(pBuffer);
        gst_app_src_end_of_stream(GST_APP_SRC(pSrc));
        return;
    }
    gst_buffer_set_size(pBuffer, static_cast<gssize>(nFrames * nAlign));
    const int64_t nAt = self->m_nPushedFrames.fetch_add(nFrames);
    const auto nStart = gst_util_uint64_scale_round(static_cast<guint64>(nAt), GST_SECOND, nRate);
    const auto nEnd =
        gst_util_uint64_scale_round(static_cast<guint64>(nAt + nFrames), GST_SECOND, nRate);
    GST_BUFFER_PTS(pBuffer) = nStart;
    GST_BUFFER_DURATION(pBuffer) = nEnd - nStart;
    gst_app_src_push_buffer(GST_APP_SRC(pSrc), pBuffer);
}

void CPlaybackManager::ResetShifter() {
    // Under m_feedMutex. A format or library the shifter cannot use leaves it passing the audio
    // through.
    m_shifter.Reset(m_format, m_nSemitones, m_dTempo);
}

bool CPlaybackManager::SetKeySemitones(int nSemitones) {
    m_nSemitones = CPitchShifter::ClampSemitones(nSemitones);
    return m_nSemitones == 0 || CPitchShifter::IsAvailable();
}

bool CPlaybackManager::SetTempo(double dTempo) {
    m_dTempo = CPitchShifter::ClampTempo(dTempo);
    return m_dTempo == 1.0 || CPitchShifter::IsAvailable();
}

double CPlaybackManager::FeedFramesAt(double dDeviceFrames) const {
    return m_shifter.InputAt(dDeviceFrames);
}

bool CPlaybackManager::SetVocalRemoval(bool bOn) {
    m_bVocalRemoval = bOn;
    ApplyPassthrough();
    return m_pFilter != nullptr;
}

void CPlaybackManager::ApplyPassthrough() {
    if (m_pFilter != nullptr) {
        gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(m_pFilter), !m_bVocalRemoval);
    }
}

bool CPlaybackManager::SetVolume(double dLinear) {
    m_dVolume = std::isfinite(dLinear) ? std::clamp(dLinear, 0.0, 1.0) : 1.0;
    ApplyVolume();
    return m_pVolume != nullptr;
}

void CPlaybackManager::ApplyVolume() {
    if (m_pVolume != nullptr) {
        // At 1 the element passes the audio through untouched.
        g_object_set(m_pVolume, "volume", m_dVolume.load(), nullptr);
    }
}

bool CPlaybackManager::SetVocalOptions(bool bMonoSafe, int nChannel) {
    nChannel = std::clamp(nChannel, 0, 2);
    const bool bOutputChanged = m_bMonoSafe.exchange(bMonoSafe) != bMonoSafe;
    const bool bChannelChanged = m_nVocalChannel.exchange(nChannel) != nChannel;
    ApplyVocalOptions();
    return bOutputChanged || bChannelChanged;
}

void CPlaybackManager::ApplyVocalOptions() {
    if (m_pFilter != nullptr) {
        static const char* const kChannels[] = {"both", "left", "right"};
        gst_util_set_object_arg(G_OBJECT(m_pFilter), "output",
                                m_bMonoSafe ? "mono-safe" : "stereo");
        gst_util_set_object_arg(G_OBJECT(m_pFilter), "channel", kChannels[m_nVocalChannel]);
    }
}

bool CPlaybackManager::GetVocalReading(double* pCorrelation, double* pCentreShare,
                                       double* pRmsDb) const {
    if (m_pFilter == nullptr) {
        return false;
    }
    GstStructure* pReading = nullptr;
    g_object_get(m_pFilter, "last-reading", &pReading, nullptr);
    const bool bOk =
        pReading != nullptr &&
        gst_structure_get(pReading, "correlation", G_TYPE_DOUBLE, pCorrelation, "centre-share",
                          G_TYPE_DOUBLE, pCentreShare, "rms", G_TYPE_DOUBLE, pRmsDb, nullptr);
    if (pReading != nullptr) {
        gst_structure_free(pReading);
    }
    return bOk;
}

bool CPlaybackManager::IsVocalRemoverAvailable(std::string* pstrWhy) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    GstElement* pElement = gst_element_factory_make("skellan", nullptr);
    if (pElement == nullptr) {
        if (pstrWhy != nullptr) {
            *pstrWhy = "the skellan GStreamer element is not installed";
        }
        return false;
    }
    gst_object_ref_sink(pElement);
    // The element exists without its filter when Skellan.ax cannot be loaded; it would
    // then fail the whole pipeline.
    gpointer pFilter = nullptr;
    g_object_get(pElement, "filter", &pFilter, nullptr);
    gst_object_unref(pElement);
    if (pFilter == nullptr && pstrWhy != nullptr) {
        *pstrWhy = "the Skellan filter (Skellan.ax) cannot be loaded";
    }
    return pFilter != nullptr;
}

bool CPlaybackManager::LoadVocalRemoverPlugin(const std::string& strPluginFile) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    if (GstElementFactory* pFactory = gst_element_factory_find("skellan")) {
        gst_object_unref(pFactory);
        return true;
    }
    GError* pError = nullptr;
    GstPlugin* pPlugin = gst_plugin_load_file(strPluginFile.c_str(), &pError);
    if (pError != nullptr) {
        g_error_free(pError);
    }
    if (pPlugin == nullptr) {
        return false;
    }
    gst_object_unref(pPlugin);
    GstElementFactory* pFactory = gst_element_factory_find("skellan");
    if (pFactory == nullptr) {
        return false;
    }
    gst_object_unref(pFactory);
    return true;
}

}  // namespace tindlib
