#include "site/worker_thread.h"

#include <QtGlobal>

#include <system_error>

#ifdef Q_OS_WIN
#include <thread>
#else
#include <pthread.h>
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
};

namespace {

extern "C" void* runBody(void* argument) {
    // The body is the Native's, which outlives the thread: join() waits for it, and detach()
    // hands it over (see there).
    auto* body = static_cast<std::function<void()>*>(argument);
    (*body)();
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
    const int code = pthread_create(&native_->thread, &attributes, runBody, &native_->body);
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
        // The thread still reads its body: it must outlive this object.
        static_cast<void>(native_.release());
    }
}

#endif

WorkerThread::~WorkerThread() {
    if (native_) {
        join();
    }
}

std::size_t WorkerThread::siteStackBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return std::size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return std::size_t{4} << 20;
#else
    return std::size_t{256} << 10;
#endif
#else
    return std::size_t{256} << 10;
#endif
}

}  // namespace pairvane::site
