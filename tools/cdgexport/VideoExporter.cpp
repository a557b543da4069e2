// ExportVideo: checks the inputs, then drives the frame source, the audio feed and the
// pipeline in step: audio first, then every frame slot that starts before the audio pushed.
#include "tools/cdgexport/VideoExporter.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <gst/gst.h>

#include "player/track/TrackOpening.h"
#include "tools/cdgexport/AudioFeed.h"
#include "tools/cdgexport/ExportPipeline.h"
#include "tools/cdgexport/FrameTimeline.h"
#include "tools/cdgexport/Mp4EditList.h"
#include "tools/cdgexport/PipelineElements.h"
#include "tools/output/PartFile.h"

namespace fs = std::filesystem;

namespace cdgexport {

namespace {

// Each Read pushes one block and then catches the video up to it, so the video trails the audio by
// at most one block: 4096 / 44100 is about 0.093 s.
constexpr int64_t kAudioBlockFrames = 4096;  // about 0.1 s at 44.1 kHz
// A picture that stands still is pushed again this often: the muxer interleaves by time, so
// without video it would hold back all the encoded audio, without end on a still track.
constexpr uint64_t kLongestFrame = kNanosPerSecond;

// The folder the video goes to, checked before any work so its problem is named plainly.
bool CheckOutputFolder(const fs::path& output, std::string& error) {
    // A bare file name has no parent, so the current folder is checked.
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    // With error_code overloads, a failing query returns false instead of throwing, and it is
    // reported as a missing or non-folder path.
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        error = "the output folder " + folder.string() + " does not exist";
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    return true;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The export proper, with the result's status left to the caller on failure.
class CExportRun {
public:
    // Only references are held, so options, bCancel and progress must outlive the run; ExportVideo
    // keeps all three on its stack for it.
    CExportRun(const ExportOptions& options, const std::atomic<bool>& bCancel,
               const ProgressCallback& progress)
        : m_options(options), m_bCancel(bCancel), m_progress(progress) {}

    ExportResult Run();

private:
    bool Prepare(std::string& error);
    bool Encode(std::string& error);
    // Pushes the picture held back so far, lasting until nUntil (ns).
    bool FlushPending(uint64_t nUntil, std::string& error);
    // Every slot starting before nTime: pictures that changed are held back, to be pushed
    // with their duration once the next change (or the end) is known.
    bool AdvanceVideo(uint64_t nTime, std::string& error);

    const ExportOptions& m_options;
    const std::atomic<bool>& m_bCancel;
    const ProgressCallback& m_progress;
    // Set at construction, so the elapsed time includes Prepare.
    const std::chrono::steady_clock::time_point m_tStart = std::chrono::steady_clock::now();

    EContainer m_container = EContainer::Mp4;
    std::optional<Track> m_track;  // opened as the player opens it: a zip unpacked
    CFrameSource m_frames;
    CAudioFeed m_audio;
    output::CPartFile m_temp;
    CExportPipeline m_pipeline;
    // A copy is needed because the frame source swaps its buffer and overwrites the picture on a
    // later slot.
    std::vector<uint32_t> m_pending;
    // Empty when no picture is held back.
    std::optional<uint64_t> m_nPendingPts;
    // Slots are visited once each, in increasing order, across all AdvanceVideo calls, as
    // AdvanceToSlot requires.
    int64_t m_nNextSlot = 0;
    int64_t m_nFramesPushed = 0;
};

// The steps run in order: output format, GStreamer, track, output folder and temporary file,
// elements, audio, then a pipeline writing to the temporary path.
bool CExportRun::Prepare(std::string& error) {
    const std::optional<EContainer> container = ContainerForPath(m_options.strOutput);
    if (!container) {
        error = "unknown output format for " + m_options.strOutput +
                ": the name must end in .mp4, .mkv or .webm";
        return false;
    }
    m_container = *container;
    GError* gerror = nullptr;
    if (!gst_init_check(nullptr, nullptr, &gerror)) {
        error = std::string("GStreamer could not start: ") +
                (gerror != nullptr ? gerror->message : "unknown error");
        g_clear_error(&gerror);
        return false;
    }
    TrackOrProblem opened = OpenTrackFile(m_options.strTrack);
    if (!opened.track) {
        error = "cannot open the track " + m_options.strTrack + ": " + opened.strProblem;
        return false;
    }
    m_track = std::move(opened.track);
    // The same packets path opens both the pictures and the audio beside it.
    const std::string strTrack = m_track->strPackets;
    std::string detail;
    if (!m_frames.Open(strTrack, detail)) {
        error = "cannot open the track " + detail;
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(m_options.strOutput, ec)) {
        error = m_options.strOutput + " is a folder; give the video file's name";
        return false;
    }
    if (!CheckOutputFolder(m_options.strOutput, error) ||
        !m_temp.Create(m_options.strOutput, error)) {
        return false;
    }
    ContainerElements elements;
    if (!ChooseElements(m_container, elements, error) ||
        (m_options.bRemoveVocals && !FindSkellan(error))) {
        return false;
    }
    if (!m_audio.Open(strTrack, m_options.nKey, error)) {
        return false;
    }
    // This comes after the audio opens, since only then is the audio's path known.
    if (output::IsSameFile(m_options.strOutput, m_options.strTrack) ||
        output::IsSameFile(m_options.strOutput, m_audio.GetPath())) {
        error = "the output " + m_options.strOutput + " would replace the track or its audio";
        return false;
    }
    PipelineSpec spec;
    spec.container = m_container;
    spec.elements = elements;
    spec.nWidth = m_options.nWidth;
    spec.nHeight = m_options.nHeight;
    spec.nFps = m_options.nFps;
    spec.nChannels = m_audio.GetChannels();
    spec.nSampleRate = m_audio.GetSampleRate();
    spec.bRemoveVocals = m_options.bRemoveVocals;
    spec.strLocation = m_temp.GetPath();
    return m_pipeline.Build(spec, error) && m_pipeline.Start(error);
}

bool CExportRun::FlushPending(uint64_t nUntil, std::string& error) {
    // Does nothing when no picture is held or the span is empty. A picture held at 1.0 s and
    // flushed at 1.5 s is pushed lasting 0.5 s.
    if (!m_nPendingPts || nUntil <= *m_nPendingPts) {
        return true;
    }
    if (!m_pipeline.PushVideo(m_pending.data(), *m_nPendingPts, nUntil - *m_nPendingPts, m_bCancel,
                              error)) {
        return false;
    }
    ++m_nFramesPushed;
    m_nPendingPts.reset();
    return true;
}

bool CExportRun::AdvanceVideo(uint64_t nTime, std::string& error) {
    const int fps = m_options.nFps;
    // nEnd is worked out anew each call, and the loop resumes at m_nNextSlot. At 25 fps and nTime
    // 100 ms, nEnd is 3, so slots 0, 1 and 2 (0, 40 and 80 ms) run.
    for (const int64_t nEnd = SlotsBefore(nTime, fps); m_nNextSlot < nEnd; ++m_nNextSlot) {
        bool bChanged = false;
        if (!m_frames.AdvanceToSlot(m_nNextSlot, fps, bChanged, error)) {
            return false;
        }
        const uint64_t nPts = SlotTime(m_nNextSlot, fps);
        // A change closes the held picture at this slot's start, then holds the new one.
        if (bChanged) {
            if (!FlushPending(nPts, error)) {
                return false;
            }
            const uint32_t* pFrame = m_frames.GetFrame();
            m_pending.assign(pFrame,
                             pFrame + CFrameSource::kFrameWidth * CFrameSource::kFrameHeight);
            m_nPendingPts = nPts;
        } else if (m_nPendingPts && nPts - *m_nPendingPts >= kLongestFrame) {
            if (!FlushPending(nPts, error)) {
                return false;
            }
            m_nPendingPts = nPts;  // the same picture, held again
        }
    }
    return true;
}

bool CExportRun::Encode(std::string& error) {
    const double dTotal =
        m_audio.GetSampleRate() > 0
            ? static_cast<double>(m_audio.GetExpectedFrames()) / m_audio.GetSampleRate()
            : 0.0;
    std::vector<int16_t> block;
    while (m_audio.Read(kAudioBlockFrames, block)) {
        if (m_bCancel.load()) {
            return false;
        }
        // The block holds interleaved samples: 8192 stereo samples are 4096 frames.
        const auto nFrames = static_cast<int64_t>(block.size()) / m_audio.GetChannels();
        if (!m_pipeline.PushAudio(block.data(), nFrames, m_bCancel, error) ||
            !AdvanceVideo(m_pipeline.GetAudioTime(), error)) {
            return false;
        }
        if (m_progress) {
            ExportProgress progress;
            progress.dDoneSeconds =
                static_cast<double>(m_pipeline.GetAudioTime()) / kNanosPerSecond;
            // The total never shows less than what is done, even when the announced length is
            // short or 0.
            progress.dTotalSeconds = std::max(dTotal, progress.dDoneSeconds);
            progress.dElapsedSeconds = Seconds(std::chrono::steady_clock::now() - m_tStart);
            m_progress(progress);
        }
    }
    // The loop checks the flag only before handling a block, so a cancel raised during the last
    // one is caught here.
    if (m_bCancel.load()) {
        return false;
    }
    const uint64_t nEnd = m_pipeline.GetAudioTime();
    // No audio was pushed at all. The message depends on whether an audio file path exists.
    if (nEnd == 0) {
        error = m_audio.GetPath().empty()
                    ? "the track has no packets and no audio beside it: nothing to export"
                    : "the audio " + m_audio.GetPath() + " holds no sound";
        return false;
    }
    // The video ends with the audio: the last picture lasts until then.
    return AdvanceVideo(nEnd, error) && FlushPending(nEnd, error) &&
           m_pipeline.Finish(m_bCancel, error);
}

ExportResult CExportRun::Run() {
    ExportResult result;
    std::string error;
    // Encode runs only if Prepare succeeded.
    bool bOk = Prepare(error) && Encode(error);
    // Stop runs on every path, including failure, before the temporary file is touched again.
    m_pipeline.Stop();  // the file is complete and closed
    // The edit list is patched only after a successful encode, and only when the pipeline reports
    // priming to record.
    if (bOk && m_pipeline.GetPrimingToRecord() > 0) {
        bOk = RecordAudioPriming(m_temp.GetPath(), m_pipeline.GetPrimingToRecord(),
                                 m_pipeline.GetAudioFrames(), m_audio.GetSampleRate(), error);
    }
    // The counts are filled in whatever the status is.
    result.nFramesPushed = m_nFramesPushed;
    result.dSeconds = static_cast<double>(m_pipeline.GetAudioTime()) / kNanosPerSecond;
    // Commit runs only when everything else succeeded; if it fails, its message is in error.
    if (bOk && m_temp.Commit(error)) {
        result.status = EExportStatus::Done;
    } else if (m_bCancel.load()) {
        result.status = EExportStatus::Cancelled;
    } else {
        result.status = EExportStatus::Failed;
        result.strError = error.empty() ? "the export failed" : error;
    }
    result.dElapsedSeconds = Seconds(std::chrono::steady_clock::now() - m_tStart);
    return result;
}

}  // namespace

ExportResult ExportVideo(const ExportOptions& options, const std::atomic<bool>& bCancel,
                         const ProgressCallback& progress) {
    CExportRun run(options, bCancel, progress);
    return run.Run();
}

}  // namespace cdgexport
