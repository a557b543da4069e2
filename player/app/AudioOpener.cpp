// CAudioOpener: the worker, the job it shares with the UI thread, and the hand-over.
#include "player/app/AudioOpener.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "player/app/PlayerApp.h"
#include "player/audio/DecodedSoundFile.h"
#include "tindlib/SoundFile.h"

namespace {

std::atomic<int> g_nLiveWorkers{0};

}  // namespace

// What one open shares between the UI thread and its worker.
struct CAudioOpener::Job {
    std::mutex mutex;
    bool bStale = false;     // the owner no longer wants it, or is gone
    bool bFinished = false;  // Open has returned
    // The source while its Open runs: a stale job aborts it.
    CDecodedSoundFile* pOpening = nullptr;
    std::unique_ptr<tindlib::CSoundFile> pResult;  // the opened source, until handed over
};

CAudioOpener::CAudioOpener() {
    m_giveUp.setSingleShot(true);
    m_giveUp.setTimerType(Qt::PreciseTimer);  // never before the decoder's own waits end
    m_giveUp.setInterval(kGiveUpAfter);
    connect(&m_giveUp, &QTimer::timeout, this, &CAudioOpener::GiveUp);
}

CAudioOpener::~CAudioOpener() {
    // Before QObject's destructor: from here on no worker posts to this object.
    Cancel();
}

void CAudioOpener::Start(std::unique_ptr<CDecodedSoundFile> pSource, const std::string& strPath,
                         Done done) {
    Cancel();
    auto pJob = std::make_shared<Job>();
    pJob->pOpening = pSource.get();
    m_pJob = pJob;
    m_done = std::move(done);
    m_giveUp.start();
    ++g_nLiveWorkers;
    std::thread(&CAudioOpener::Work, this, std::move(pJob), std::move(pSource), strPath).detach();
}

void CAudioOpener::Cancel() {
    if (m_pJob == nullptr) {
        return;
    }
    m_giveUp.stop();
    std::unique_ptr<tindlib::CSoundFile> pLeft;
    {
        const std::lock_guard lock(m_pJob->mutex);
        m_pJob->bStale = true;
        if (m_pJob->pOpening != nullptr) {
            m_pJob->pOpening->AbortOpen();
        }
        pLeft = std::move(m_pJob->pResult);  // opened, but its hand-over is now stale
    }
    m_pJob.reset();
    m_done = nullptr;
    if (pLeft != nullptr) {
        CloseElsewhere(std::move(pLeft));
    }
}

int CAudioOpener::LiveWorkers() {
    return g_nLiveWorkers;
}

void CAudioOpener::Deliver() {
    // A stale job's call may come after a newer open: only the pending job counts.
    if (m_pJob == nullptr) {
        return;
    }
    std::unique_ptr<tindlib::CSoundFile> pSource;
    {
        const std::lock_guard lock(m_pJob->mutex);
        if (!m_pJob->bFinished) {
            return;  // its own call comes later
        }
        pSource = std::move(m_pJob->pResult);
    }
    m_pJob.reset();
    m_giveUp.stop();
    // The callback may start the next open: it gets a fresh slot.
    const Done done = std::move(m_done);
    m_done = nullptr;
    done(std::move(pSource));
}

void CAudioOpener::GiveUp() {
    if (m_pJob == nullptr) {
        return;
    }
    const Done done = m_done;
    Cancel();
    done(nullptr);
}

void CAudioOpener::Work(CAudioOpener* pOwner, std::shared_ptr<Job> pJob,
                        std::unique_ptr<CDecodedSoundFile> pSource, std::string strPath) {
    const bool bOpened = pSource->Open(strPath, kOpenModeRead);
    {
        const std::lock_guard lock(pJob->mutex);
        pJob->pOpening = nullptr;
        if (!pJob->bStale) {
            if (bOpened) {
                pJob->pResult = std::move(pSource);
            }
            pJob->bFinished = true;
            // The owner is live while its job is not stale: it marks it stale under this lock
            // before it goes, and its QObject drops any call still queued.
            QMetaObject::invokeMethod(pOwner, "Deliver", Qt::QueuedConnection);
        }
    }
    pSource.reset();  // a failed or stale source closes here, on the worker
    --g_nLiveWorkers;
}

void CAudioOpener::CloseElsewhere(std::unique_ptr<tindlib::CSoundFile> pSource) {
    ++g_nLiveWorkers;
    std::thread([pSource = std::move(pSource)]() mutable {
        pSource.reset();
        --g_nLiveWorkers;
    }).detach();
}
