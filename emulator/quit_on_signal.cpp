/*
 * Turns SIGINT and SIGTERM into a Qt signal through a socket pair. The handler writes the signal
 * number as one byte to one end, a QSocketNotifier on the other end wakes the event loop, and
 * readSignal reads the byte and emits quitRequested with it. If socketpair fails, no handler is
 * installed and both signals keep their default action. On other platforms the class does nothing.
 */
#include "emulator/quit_on_signal.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif

namespace pairvane::emulator {

#ifdef Q_OS_UNIX
namespace {

// The one place a signal handler may touch: the write end of a socket pair that the event loop
// watches. Only one watcher exists per process.
int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber) {
    const auto byte = static_cast<unsigned char>(signalNumber);
    // write is async-signal-safe; its result is dropped because a handler can do nothing about a
    // failure.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitOnSignal::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    // The default actions are restored before the ends are closed, so a late signal never writes
    // to a closed descriptor.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void QuitOnSignal::readSignal() {
    unsigned char byte = 0;
    if (::read(signalPipe[1], &byte, 1) == 1) {
        emit quitRequested(byte);
    }
}
#else
QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {}
QuitOnSignal::~QuitOnSignal() = default;
void QuitOnSignal::readSignal() {}
#endif

}  // namespace pairvane::emulator
