#include "app/link_worker.h"

#include <QMetaObject>

namespace pairvane {

TLinkWorker::TLinkWorker(std::unique_ptr<TTermSdk> link)
    : link_(std::move(link)), inThread_(new QObject) {
    thread_.setObjectName(QStringLiteral("terminal link"));
    inThread_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, inThread_, &QObject::deleteLater);
    thread_.start();
}

TLinkWorker::~TLinkWorker() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    answered_.notify_all();
    // Queued behind any job still running, so the link goes after the job is done with it.
    QMetaObject::invokeMethod(
        inThread_,
        [this] {
            link_.reset();
            thread_.quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
}

void TLinkWorker::run(std::function<void(TTermSdk&)> job, std::function<void()> done) {
    QMetaObject::invokeMethod(
        inThread_,
        [this, job = std::move(job), done = std::move(done)] {
            try {
                job(*link_);
            } catch (const TJobCancelled&) {
                return;
            }
            // guiContext_ lives as long as this worker, so `done` never runs after it is gone.
            QMetaObject::invokeMethod(&guiContext_, done, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TLinkWorker::onGuiThread(const std::function<void()>& call) {
    // Shared with the queued call, which may run after this wait has been cancelled.
    auto finished = std::make_shared<bool>(false);
    {
        const std::lock_guard lock(mutex_);
        if (cancelled_) {
            throw TJobCancelled();
        }
    }
    QMetaObject::invokeMethod(
        &guiContext_,
        [this, call, finished] {
            try {
                call();
            } catch (...) {
                // Qt's event loop must never see an exception; the job goes on regardless.
            }
            {
                const std::lock_guard lock(mutex_);
                *finished = true;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return *finished || cancelled_; });
    if (!*finished) {
        throw TJobCancelled();
    }
}

}  // namespace pairvane
