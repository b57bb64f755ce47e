#include "bench/unreachable_bench.h"

#include "app/ip_address_edit.h"
#include "app/main_window.h"
#include "bench/timed_message_boxes.h"
#include "terminal_sdk/net_term_sdk.h"
#include "tests/support/silent_listener.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

namespace pairvane::bench {
namespace {

class ClickTimer {
public:
    ClickTimer() {
        auto boxes = std::make_unique<TimedMessageBoxes>(clock_);
        boxes_ = boxes.get();
        // Time on the window's clock moves a minute per reading, so every click counts.
        window_ = std::make_unique<TfrmMain>(std::make_unique<TNetTermSdk>(), std::move(boxes),
                                             nullptr, [this] { return ticks_ += 60000; });
        window_->show();
        address_ = window_->findChild<TIpAddressEdit*>(QStringLiteral("edtIP"));
        button_ = window_->findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    }

    // Types `address`, clicks "Connect" and returns the milliseconds to the expected box, or
    // what happened instead.
    std::variant<double, QString> connectTo(const QString& address) {
        if (!address_ || !button_) {
            return QStringLiteral("the window has no edtIP or btnUpdate");
        }
        // Set first, so a click never goes to any address but a loopback one.
        if (!address_->setText(address) || address_->text() != address) {
            return QStringLiteral("the address entry did not take %1").arg(address);
        }
        if (button_->text() != u"Connect") {
            return QStringLiteral("the button reads \"%1\", not \"Connect\"").arg(button_->text());
        }
        boxes_->reset();
        clock_.start();
        button_->click();
        // The click's action runs on the link's thread; the box comes back through the events.
        const QDeadlineTimer deadline(30000);
        while (window_->actionRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const QString expected = QStringLiteral("Unable to connect to ") + address;
        if (!boxes_->shownAtMs || boxes_->shownText != expected) {
            return QStringLiteral("clicking Connect for %1 showed \"%2\" instead of \"%3\"")
                .arg(address, boxes_->shownText, expected);
        }
        return *boxes_->shownAtMs;
    }

private:
    QElapsedTimer clock_;
    qint64 ticks_ = 0;
    TimedMessageBoxes* boxes_ = nullptr;
    std::unique_ptr<TfrmMain> window_;
    TIpAddressEdit* address_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace

ItemResult runUnreachableBench(const UnreachableBenchOptions& options) {
    ItemResult result;
    testing::SilentListener listener;
    if (options.silentRounds > 0 && !listener.listen(QHostAddress(options.silentAddress), 4370)) {
        result.error = QStringLiteral(
                           "could not set up a silent terminal on %1:4370 (is the "
                           "address taken?)")
                           .arg(options.silentAddress);
        return result;
    }
    // A refusal takes microseconds on loopback; the link's own words show it is one indeed,
    // rather than an address the link turned down without trying.
    if (options.refusedRounds > 0) {
        TNetTermSdk probe;
        if (isTrue(probe.OpenNetworkLink(options.refusedAddress, 4370))) {
            result.error = QStringLiteral("a terminal answers on %1:4370, which must stay unused")
                               .arg(options.refusedAddress);
            return result;
        }
        result.notes.append(QStringLiteral("the refused port, as the link reports it: ") +
                            probe.lastFailure());
    }

    ClickTimer window;
    std::vector<double> silentSeconds;
    std::vector<double> refusedMs;
    // The two kinds alternate so that a noisy moment on the machine falls on both.
    for (int round = 0; round < std::max(options.silentRounds, options.refusedRounds); ++round) {
        if (round < options.refusedRounds) {
            const auto outcome = window.connectTo(options.refusedAddress);
            if (const auto* error = std::get_if<QString>(&outcome)) {
                result.error = *error;
                return result;
            }
            refusedMs.push_back(std::get<double>(outcome));
        }
        if (round < options.silentRounds) {
            const auto outcome = window.connectTo(options.silentAddress);
            if (const auto* error = std::get_if<QString>(&outcome)) {
                result.error = *error;
                return result;
            }
            silentSeconds.push_back(std::get<double>(outcome) / 1000.0);
        }
    }

    const QString toTheBox = QStringLiteral(": Connect click to \"Unable to connect to \" box");
    if (!silentSeconds.empty()) {
        result.figures.push_back(plainFigure(QStringLiteral("never answers") + toTheBox,
                                             QStringLiteral("s"), silentSeconds, 3.5));
    }
    if (!refusedMs.empty()) {
        result.figures.push_back(plainFigure(QStringLiteral("refused port") + toTheBox,
                                             QStringLiteral("ms"), refusedMs, 100, true));
    }
    return result;
}

}  // namespace pairvane::bench
