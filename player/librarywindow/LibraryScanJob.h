// CLibraryScanJob: a library scan on a thread of its own, with its own connection, so the
// window that started it never waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "library/LibraryScanner.h"

// The callbacks run on the scanning thread: they must only hand the news on (a queued call
// to the window), never touch widgets. Stop() and the destructor, on the owner's thread,
// ask the scan to stop between two folders and wait for it.
class CLibraryScanJob {
public:
    using Progress = std::function<void(const library::ScanProgress&)>;
    // The report, or the error's words (the report then empty).
    using Finished = std::function<void(const library::ScanReport&, const std::string& strError)>;

    CLibraryScanJob(std::string strDb, Progress progress, Finished finished);
    ~CLibraryScanJob();
    CLibraryScanJob(const CLibraryScanJob&) = delete;
    CLibraryScanJob& operator=(const CLibraryScanJob&) = delete;

    void Stop();

private:
    void Run();

    const std::string m_strDb;
    const Progress m_progress;
    const Finished m_finished;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;  // last: starts once the members above are set
};
