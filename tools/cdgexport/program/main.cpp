// cdgexport: exports a CD+G track with its audio to an MP4, Matroska or WebM video.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

#include "tools/cdgexport/CommandLine.h"
#include "tools/cdgexport/ProgressLine.h"
#include "tools/cdgexport/VideoExporter.h"
#include "tools/cli/CommandLine.h"
#include "tools/output/PartSignals.h"

namespace {

// Progress is printed at most once per 250 ms, however often the exporter reports.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::atomic<bool> g_bCancel{false};
std::atomic<int> g_nSignal{0};
// Only lock-free atomics may be touched from a signal handler; these asserts stop the build on a
// platform without them.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

// Keeps the signal's number for the exit code and raises the flag that the export polls between
// blocks.
extern "C" void OnSignal(int nSignal) {
    g_nSignal.store(nSignal);
    g_bCancel.store(true);
}

void InstallSignalHandlers() {
    // The partial video goes at once; the export then stops and exits as the signal would.
    output::RemovePartsOnSignals(OnSignal);
    // A reader of the progress lines that went away is no reason to leave a partial file.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace cdgexport;
    CommandLine cmd;
    // A value means the command line was handled (help or an error) and the program exits with it;
    // an empty value means go on.
    if (const std::optional<int> nExit = ParseCommandLine(argc, argv, cmd)) {
        return *nExit;
    }
    InstallSignalHandlers();

    const bool bTerminal = ::isatty(STDERR_FILENO) != 0;
    // Set one interval back so the first report prints at once.
    auto tLast = std::chrono::steady_clock::now() - kProgressInterval;
    const ProgressCallback progress = [&](const ExportProgress& p) {
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow - tLast < kProgressInterval) {
            return;
        }
        tLast = tNow;
        if (bTerminal) {
            // \r returns to the start of the line and \033[K clears the rest, so a shorter line
            // leaves no leftover characters.
            std::fprintf(stderr, "\rcdgexport: %s\033[K", FormatProgressLine(p).c_str());
            std::fflush(stderr);
        }
        // Machine-readable records go to stdout whether or not stderr is a terminal.
        if (cmd.bProgressLines) {
            std::printf("%s\n", FormatProgressRecord(p).c_str());
            std::fflush(stdout);
        }
    };
    const ExportResult result = ExportVideo(cmd.options, g_bCancel, progress);
    if (bTerminal) {
        std::fputs("\r\033[K", stderr);
    }
    switch (result.status) {
        case EExportStatus::Done:
            if (bTerminal) {
                std::fprintf(stderr, "cdgexport: wrote %s (%.1f s of video in %.1f s)\n",
                             cmd.options.strOutput.c_str(), result.dSeconds,
                             result.dElapsedSeconds);
            }
            return cli::kExitOk;
        case EExportStatus::Cancelled:
            std::fprintf(stderr, "cdgexport: stopped; %s was not written\n",
                         cmd.options.strOutput.c_str());
            // Exits as a shell expects after a signal, with 128 plus its number: SIGTERM 15 gives
            // 143. SIGINT is assumed when no signal was recorded.
            return 128 + (g_nSignal.load() != 0 ? g_nSignal.load() : SIGINT);
        case EExportStatus::Failed:
            break;
    }
    std::fprintf(stderr, "cdgexport: %s\n", result.strError.c_str());
    return cli::kExitFailure;
}
