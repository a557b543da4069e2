// The scan thread: opens the library itself, scans every folder, reports once at the end.
#include "player/librarywindow/LibraryScanJob.h"

#include "library/LibraryDb.h"
#include "library/Sqlite.h"

// The thread starts here, after the members declared before it are set, so the callbacks may run
// before the constructor returns.
CLibraryScanJob::CLibraryScanJob(std::string strDb, Progress progress, Finished finished)
    : m_strDb(std::move(strDb)),
      m_progress(std::move(progress)),
      m_finished(std::move(finished)),
      m_thread([this] { Run(); }) {}

CLibraryScanJob::~CLibraryScanJob() {
    Stop();
}

void CLibraryScanJob::Stop() {
    // The flag is set before the join so the scan sees it at its next check; a second call finds
    // the thread no longer joinable and returns.
    m_bStop.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CLibraryScanJob::Run() {
    library::ScanReport report;
    std::string strError;
    // A library that cannot be opened and a database error both leave the report empty and the
    // reason in strError.
    try {
        library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
        if (!opened.pLibrary) {
            strError = opened.strMessage;
        } else {
            library::CLibraryScanner scanner(*opened.pLibrary);
            scanner.SetProgress(m_progress);
            scanner.SetCancel(&m_bStop);
            report = scanner.ScanAll();
        }
    } catch (const library::SqliteError& error) {
        strError = error.what();
    }
    // Called on the scan thread, also after a Stop, with whatever the scanner reported when
    // cancelled.
    m_finished(report, strError);
}
