#pragma once

// The thread on which the window's link to the terminal lives. Every terminal operation waits on
// the network, up to seconds; run on the GUI thread it would freeze the window. The link is used
// only from this one thread for its whole life (its socket belongs to the thread that made it).
// A job takes the link and returns a value; the value is handed to the GUI thread once, and the
// job never waits on the window.

#include "terminal_sdk/term_sdk.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace pairvane {

class TLinkWorker {
public:
    // The link is owned from now on; it is used and destroyed only on the worker thread.
    explicit TLinkWorker(std::unique_ptr<TTermSdk> link);
    // Drops the link at once (a job waiting on the terminal ends there; the terminal enables itself
    // again when its link ends), lets the job end, destroys the link on its thread and stops the
    // thread. Nothing of a job still running reaches the GUI thread afterwards.
    ~TLinkWorker();

    TLinkWorker(const TLinkWorker&) = delete;
    TLinkWorker& operator=(const TLinkWorker&) = delete;

    // From the GUI thread: runs `job` on the worker, then `done` with its value on the GUI thread;
    // `failed` instead, with its message, when the job raised anything. Jobs run one after the
    // other, in the order they were given.
    template <typename Result>
    void run(std::function<Result(TTermSdk&)> job, std::function<void(Result)> done,
             std::function<void(QString)> failed) {
        post([this, job = std::move(job), done = std::move(done), failed = std::move(failed)] {
            std::shared_ptr<Result> result;
            QString error;
            try {
                result = std::make_shared<Result>(job(*link_));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            } catch (...) {
                error = QStringLiteral("The action stopped on an error that carries no message.");
            }
            toGui([result, error, done, failed] {
                if (result) {
                    done(std::move(*result));
                } else {
                    failed(error);
                }
            });
        });
    }

private:
    void post(std::function<void()> onWorker);
    void toGui(std::function<void()> onGui);

    std::unique_ptr<TTermSdk> link_;
    QThread thread_;
    QObject* inThread_;   // posts jobs to the worker thread; lives there
    QObject guiContext_;  // posts results to the GUI thread; gone with the worker
};

}  // namespace pairvane
