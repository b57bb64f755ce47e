#pragma once

// The thread on which the window's link to the terminal lives. Every terminal operation waits on
// the network, up to seconds; run on the GUI thread it would freeze the window. The link is used
// only from this one thread for its whole life (its socket belongs to the thread that made it),
// and a job that needs the window (a log line, a box) asks the GUI thread and waits for it.

#include "terminal_sdk/term_sdk.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pairvane {

// Raised on the worker inside a job whose window is going away: the job ends without touching it.
class TJobCancelled {};

class TLinkWorker {
public:
    // The link is owned from now on; it is used and destroyed only on the worker thread.
    explicit TLinkWorker(std::unique_ptr<TTermSdk> link);
    // Lets a running job end (its waits for the GUI thread are cancelled), destroys the link on
    // its thread without a word to the terminal, and stops the thread.
    ~TLinkWorker();

    TLinkWorker(const TLinkWorker&) = delete;
    TLinkWorker& operator=(const TLinkWorker&) = delete;

    // From the GUI thread: runs `job` on the worker, then `done` on the GUI thread, unless the
    // worker is destroyed first. Jobs run one after the other, in the order they were given.
    void run(std::function<void(TTermSdk&)> job, std::function<void()> done);

    // From a job: runs `call` on the GUI thread and waits until it has returned. Throws
    // TJobCancelled when the worker is being destroyed instead.
    void onGuiThread(const std::function<void()>& call);

private:
    std::unique_ptr<TTermSdk> link_;
    QThread thread_;
    QObject* inThread_;   // posts jobs to the worker thread; lives there
    QObject guiContext_;  // posts calls to the GUI thread; gone with the worker
    std::mutex mutex_;
    std::condition_variable answered_;
    bool cancelled_ = false;  // guarded by mutex_
};

}  // namespace pairvane
