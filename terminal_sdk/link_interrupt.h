#pragma once

// Lets another thread drop a link whose own thread is blocked in a wait on the terminal. Qt's
// sockets belong to the thread that made them and cannot be touched from another, but the
// operating system's socket can be shut down from anywhere: the blocked wait then returns at once
// with the connection gone, on the link's own thread, which cleans up as for any dropped link.

#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace pairvane {

class TLinkInterrupt {
public:
    TLinkInterrupt() = default;
    ~TLinkInterrupt();
    TLinkInterrupt(const TLinkInterrupt&) = delete;
    TLinkInterrupt& operator=(const TLinkInterrupt&) = delete;

    // On the link's thread: the socket that interrupt() shuts down, from its creation...
    void attach(qintptr descriptor);
    // ...until just before it is closed, so a reused descriptor is never shut down.
    void detach();

    // From any thread; lasts: a link opened afterwards fails at once.
    void interrupt() noexcept;
    bool interrupted() const noexcept { return interrupted_.load(); }

private:
    void shutdownNow() noexcept;  // with mutex_ held

    std::mutex mutex_;
    qintptr descriptor_ = -1;  // guarded by mutex_
    std::atomic<bool> interrupted_{false};
};

}  // namespace pairvane
