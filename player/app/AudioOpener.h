// CAudioOpener: a track's decoded audio opened on a thread of its own, handed back when ready.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

class CDecodedSoundFile;
namespace tindlib {
class CSoundFile;
}

// A decoder's Open may wait seconds (a stream that neither fails nor prerolls), so it runs
// on a detached worker and its result reaches this object's thread as a queued call. Only
// the newest open counts: Start again, Cancel or the destructor makes a pending one stale;
// its Open is aborted and its source closed off this thread, never handed over. Nothing
// here waits for a worker: one may stay blocked in a read GStreamer cannot interrupt (a
// pipe whose writer sends nothing) until that read ends, holding only its own job; past the
// decoder's own waits such an open is given up on and reported as failed.
//
// Threads: every member on the thread this object lives on (the UI thread); a worker
// touches only its job, under the job's lock, and posts to this object while it is live.
class CAudioOpener : public QObject {
    Q_OBJECT

public:
    // Called on this object's thread with the opened source, or null when Open failed.
    using Done = std::function<void(std::unique_ptr<tindlib::CSoundFile> pSource)>;

    // Longer than a decoder's own waits (10 s to preroll, 3 s to learn a duration).
    static constexpr std::chrono::seconds kGiveUpAfter{15};

    CAudioOpener();
    ~CAudioOpener() override;
    CAudioOpener(const CAudioOpener&) = delete;
    CAudioOpener& operator=(const CAudioOpener&) = delete;

    // Opens pSource on strPath on a worker; done runs once it has, unless the open went
    // stale first. A pending open goes stale.
    void Start(std::unique_ptr<CDecodedSoundFile> pSource, const std::string& strPath, Done done);
    // The pending open, if any, goes stale: done never runs for it.
    void Cancel();
    bool IsPending() const { return m_pJob != nullptr; }

    // Workers (and closers of stale sources) still running, in the whole process; they end
    // by themselves (tests wait for none to be left).
    static int LiveWorkers();

private:
    struct Job;
    // This object's thread: hands the pending job's result to its done once it has finished.
    // Invoked by name, so that the queued call carries no data of ours: all of it passes
    // through the job's lock, where thread checkers see it.
    Q_INVOKABLE void Deliver();
    static void Work(CAudioOpener* pOwner, std::shared_ptr<Job> pJob,
                     std::unique_ptr<CDecodedSoundFile> pSource, std::string strPath);
    // Closes a source on a thread of its own: a decoder's Close may wait for its pipeline.
    static void CloseElsewhere(std::unique_ptr<tindlib::CSoundFile> pSource);

    // Cancels the pending open and tells its done it failed.
    void GiveUp();

    std::shared_ptr<Job> m_pJob;  // the pending open; null when none
    Done m_done;                  // the pending open's
    QTimer m_giveUp;              // runs while an open is pending
};
