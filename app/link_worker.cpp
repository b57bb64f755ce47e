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
    // A job may be waiting on a slow terminal for seconds: the program must not.
    link_->interrupt();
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

void TLinkWorker::post(std::function<void()> onWorker) {
    QMetaObject::invokeMethod(inThread_, std::move(onWorker), Qt::QueuedConnection);
}

void TLinkWorker::toGui(std::function<void()> onGui) {
    // guiContext_ lives as long as this worker, so the call never runs after it is gone.
    QMetaObject::invokeMethod(&guiContext_, std::move(onGui), Qt::QueuedConnection);
}

}  // namespace pairvane
