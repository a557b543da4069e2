// Calls handed from one thread to an object on another: queued under a std::mutex, then
// the object is woken by a queued invocation of its drain slot that carries no data. Qt's
// own cross-thread calls lock with futexes ThreadSanitizer cannot see; this hand-off it
// sees, so the sanitizer checks everything either side does with the data.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>

namespace requests {

class CMailbox {
public:
    // From any thread: pTarget's thread runs the call when pTarget's slot pszDrain calls
    // Drain().
    void Post(QObject* pTarget, const char* pszDrain, std::function<void()> call) {
        // Woken under the lock, so whatever the caller did to pTarget so far comes before
        // the target's next Drain.
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
        QMetaObject::invokeMethod(pTarget, pszDrain, Qt::QueuedConnection);
    }
    // On the target's thread: runs every call posted so far, in order.
    void Drain() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard guard(m_lock);
            calls.swap(m_calls);
        }
        for (const std::function<void()>& call : calls) {
            call();
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::function<void()>> m_calls;  // guarded by m_lock
};

}  // namespace requests
