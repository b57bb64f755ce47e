/*
 * Applies each terminal's role profile through TNetTermSdk with blocking calls, one after another,
 * while a pool of threads shares an atomic index over the terminal list. applyTo returns an empty
 * string on success, or a message naming the address and the failed step. applyOneRequestAtATime
 * counts the successes and keeps only the first failure, guarded by a mutex. The timer runs from
 * before the first thread starts until every thread has been joined.
 */
#include "bench/serial_apply.h"

#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/protocol/protocol.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <thread>

namespace pairvane::bench {
namespace {

constexpr int kTerminalNumber = 1;

// The steps on one terminal; what went wrong, or nothing.
QString applyTo(const SerialTerminal& terminal) {
    // The profile is built once, so the reads, writes and read-backs all walk the same options in
    // the same order.
    const std::vector<OptionWrite> profile = roleProfile(terminal.role);
    TNetTermSdk sdk;
    const auto failed = [&](const QString& step) {
        return QStringLiteral("%1: %2 failed: %3").arg(terminal.address, step, sdk.lastFailure());
    };
    try {
        if (!isTrue(sdk.OpenNetworkLink(terminal.address, protocol::kTerminalPort))) {
            return failed(QStringLiteral("connect"));
        }
        QString text;
        if (!isTrue(sdk.ReadSerialNumber(kTerminalNumber, text))) {
            return failed(QStringLiteral("reading the serial number"));
        }
        for (const OptionWrite& option : profile) {
            if (!isTrue(sdk.ReadOption(kTerminalNumber, option.name, text))) {
                return failed(QStringLiteral("reading ") + option.name);
            }
        }
        if (!isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComFalse))) {
            return failed(QStringLiteral("the disable"));
        }
        for (const OptionWrite& option : profile) {
            if (!isTrue(sdk.WriteOption(kTerminalNumber, option.name, option.value))) {
                // A failed write re-enables the terminal before returning, so it is not left
                // disabled. The result of that enable is not checked.
                sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
                return failed(QStringLiteral("writing ") + option.name);
            }
        }
        if (!isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComTrue))) {
            return failed(QStringLiteral("the enable"));
        }
        // Each read-back must equal the written text exactly. The first mismatch ends the terminal
        // with its own message.
        for (const OptionWrite& option : profile) {
            if (!isTrue(sdk.ReadOption(kTerminalNumber, option.name, text))) {
                return failed(QStringLiteral("reading back ") + option.name);
            }
            if (text != option.value) {
                return QStringLiteral("%1: %2 read back as \"%3\", written \"%4\"")
                    .arg(terminal.address, option.name, text, option.value);
            }
        }
        // CloseLink is called only after every step has succeeded.
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        // An SDK exception's text becomes the problem as it stands, without the terminal's address
        // being added.
        return QString::fromStdString(error.what());
    }
    return {};
}

}  // namespace

SerialApplyResult applyOneRequestAtATime(const std::vector<SerialTerminal>& terminals, int threads,
                                         std::chrono::seconds limit) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    std::mutex failureMutex;
    QString failure;
    QElapsedTimer clock;
    clock.start();
    const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    const auto work = [&] {
        // next++ hands out each index to exactly one thread. A worker stops once the index it has
        // claimed passes the end of the list.
        for (std::size_t i = next++; i < terminals.size(); i = next++) {
            // After the limit, each remaining terminal is still claimed but not touched, and it
            // counts as a failure. Only the first failure message is kept.
            QString problem = clock.elapsed() > limitMs
                                  ? QStringLiteral("%1: not started within %2 s")
                                        .arg(terminals[i].address)
                                        .arg(limit.count())
                                  : applyTo(terminals[i]);
            if (problem.isEmpty()) {
                ++done;
                continue;
            }
            const std::lock_guard lock(failureMutex);
            if (failure.isEmpty()) {
                failure = std::move(problem);
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back(work);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    // Nanoseconds are converted to seconds. done is the success count summed over all threads.
    return {static_cast<double>(clock.nsecsElapsed()) / 1e9, done.load(), failure};
}

}  // namespace pairvane::bench
