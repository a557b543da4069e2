// The progress line: rewritten in place with a carriage return, cleared at the end.
#include "tools/quillet-library/ScanProgressLine.h"

#include <cstdio>

namespace qlib {

// The rate is files seen divided by seconds, truncated: 9000 files in 2 s gives "4500 files/s";
// with no time elapsed the rate is left out, which avoids dividing by zero.
std::string FormatScanProgress(const library::ScanProgress& progress, double dSeconds) {
    std::string strLine = std::to_string(progress.nFilesSeen) + " files seen, " +
                          std::to_string(progress.nTracksFound) + " tracks";
    if (dSeconds > 0.0) {
        strLine += ", " +
                   std::to_string(static_cast<long long>(static_cast<double>(progress.nFilesSeen) /
                                                         dSeconds)) +
                   " files/s";
    }
    return strLine;
}

void CScanProgressLine::Show(const library::ScanProgress& progress) {
    if (!m_bTerminal) {
        return;
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
    // \r returns to the start of the line and \033[K erases to its end, so a shorter line leaves
    // nothing of the last one; flushed so it shows at once.
    std::fprintf(stderr, "\r%s\033[K", FormatScanProgress(progress, dSeconds).c_str());
    std::fflush(stderr);
    m_bShown = true;
}

void CScanProgressLine::Finish() {
    // Only a line that was drawn is erased, so output to a file or pipe gets nothing.
    if (m_bShown) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

}  // namespace qlib
