#include "terminal_sdk/link_interrupt.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pairvane {

namespace {

// A descriptor of our own for the socket: Qt closes its own when the terminal hangs up, and that
// number may then be reused for any other file; ours stays the socket's until detach() closes it.
// Windows' sockets are handles that are not reused while the program holds them this briefly.
qintptr ownDescriptor(qintptr descriptor) {
#ifdef Q_OS_WIN
    return descriptor;
#else
    return descriptor == -1 ? -1 : ::dup(static_cast<int>(descriptor));
#endif
}

void closeOwnDescriptor(qintptr descriptor) {
#ifndef Q_OS_WIN
    if (descriptor != -1) {
        ::close(static_cast<int>(descriptor));
    }
#else
    Q_UNUSED(descriptor);
#endif
}

}  // namespace

TLinkInterrupt::~TLinkInterrupt() {
    closeOwnDescriptor(descriptor_);
}

void TLinkInterrupt::attach(qintptr descriptor) {
    const std::lock_guard lock(mutex_);
    closeOwnDescriptor(descriptor_);
    descriptor_ = ownDescriptor(descriptor);
    if (interrupted_.load()) {
        shutdownNow();
    }
}

void TLinkInterrupt::detach() {
    const std::lock_guard lock(mutex_);
    closeOwnDescriptor(descriptor_);
    descriptor_ = -1;
}

void TLinkInterrupt::interrupt() noexcept {
    const std::lock_guard lock(mutex_);
    interrupted_.store(true);
    shutdownNow();
}

void TLinkInterrupt::shutdownNow() noexcept {
    if (descriptor_ == -1) {
        return;
    }
    // Both ways: a connect still under way is abandoned too, and every wait on the socket wakes.
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(descriptor_), SD_BOTH);
#else
    ::shutdown(static_cast<int>(descriptor_), SHUT_RDWR);
#endif
}

}  // namespace pairvane
