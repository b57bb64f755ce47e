#include "site/worker_thread.h"

#include <QtGlobal>

#include <mutex>
#include <system_error>

#ifdef Q_OS_WIN
#include <thread>
#else
#include <pthread.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pairvane::site {

#ifdef Q_OS_WIN

// Windows reserves a thread's stack and commits it page by page as it grows, so the default
// costs address space only, which a 64-bit process has plenty of.
struct WorkerThread::Native {
    std::thread thread;
};

WorkerThread::WorkerThread(std::function<void()> body, std::size_t)
    : native_(std::make_unique<Native>()) {
    native_->thread = std::thread(std::move(body));
}

void WorkerThread::join() {
    if (native_->thread.joinable()) {
        native_->thread.join();
    }
}

void WorkerThread::detach() {
    if (native_->thread.joinable()) {
        native_->thread.detach();
    }
}

#else

struct WorkerThread::Native {
    std::function<void()> body;
    pthread_t thread{};
    bool joinable = false;
    std::mutex mutex;
    bool finished = false;  // guarded by mutex
    bool detached = false;  // guarded by mutex; the thread then frees this at its end
};

namespace {

// Frees `native` when it was detached: nobody else holds it then.
void endOf(WorkerThread::Native* native, bool finishing) {
    bool free = false;
    {
        const std::lock_guard lock(native->mutex);
        (finishing ? native->finished : native->detached) = true;
        free = native->finished && native->detached;
    }
    if (free) {
        delete native;
    }
}

extern "C" void* runBody(void* argument) {
    auto* native = static_cast<WorkerThread::Native*>(argument);
    native->body();
    endOf(native, true);
    return nullptr;
}

void check(int code, const char* what) {
    if (code != 0) {
        throw std::system_error(code, std::generic_category(), what);
    }
}

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body, std::size_t stackBytes)
    : native_(std::make_unique<Native>()) {
    native_->body = std::move(body);
    pthread_attr_t attributes;
    check(pthread_attr_init(&attributes), "pthread_attr_init");
    // A size below the system's minimum is refused; the default is kept then.
    pthread_attr_setstacksize(&attributes, stackBytes);
    const int code = pthread_create(&native_->thread, &attributes, runBody, native_.get());
    pthread_attr_destroy(&attributes);
    check(code, "pthread_create");
    native_->joinable = true;
}

void WorkerThread::join() {
    if (native_->joinable) {
        pthread_join(native_->thread, nullptr);
        native_->joinable = false;
    }
}

void WorkerThread::detach() {
    if (native_->joinable) {
        pthread_detach(native_->thread);
        native_->joinable = false;
        // From here the thread still runs its body: whichever of the two ends last frees it.
        endOf(native_.release(), false);
    }
}

#endif

WorkerThread::~WorkerThread() {
    if (native_) {
        join();
    }
}

// Measured on the site's end-to-end tests: the steps run in 32 KiB built optimised, and in
// 128 KiB in a debug build under the address sanitizer. A stack costs address space, and only the
// pages it touches cost memory, so the margin is generous.
std::size_t WorkerThread::siteStackBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return std::size_t{1} << 20;
#else
    return std::size_t{256} << 10;
#endif
#else
    return std::size_t{256} << 10;
#endif
}

void WorkerThread::shareFewMallocArenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace pairvane::site
