// The scan's progress line on a terminal: files seen, tracks found, files a second.
#pragma once

#include <chrono>
#include <string>

#include "library/LibraryScanner.h"

namespace qlib {

// "12345 files seen, 6789 tracks, 4567 files/s" for the progress so far and the seconds
// it took.
std::string FormatScanProgress(const library::ScanProgress& progress, double dSeconds);

class CScanProgressLine {
public:
    // Shows nothing when not on a terminal.
    explicit CScanProgressLine(bool bTerminal) : m_bTerminal(bTerminal) {}
    void Show(const library::ScanProgress& progress);
    // Ends the line, so what follows starts on a line of its own.
    void Finish();

private:
    bool m_bTerminal;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_tStart = std::chrono::steady_clock::now();
};

}  // namespace qlib
