#pragma once

// A window stand-in for driving the window's actions many times over, without a window: it runs
// each phase's steps on the calling thread and keeps what the window would show of the current
// click only (its log lines and boxes), so thousands of clicks hold no more memory than one, and
// it never blocks.

#include "configuration/window_steps.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace pairvane::testing {

class HeadlessView final {
public:
    QString address = QStringLiteral("127.0.0.1");
    bool master = true;
    int currentPhase = phaseConnect;

    QStringList log;
    QStringList boxes;  // the text of each box shown since the log was last emptied
    bool hourglass = false;

    void clearLog() {
        log.clear();
        boxes.clear();
    }

    // The report's reads on a link already open, its lines added to the log; a broken link is
    // raised as TTermSdkError after the lines of the reads made before it.
    void report(TTermSdk& sdk) {
        std::vector<TTermOutcome> reads;
        std::optional<QString> broken;
        try {
            sdk.RunFlight(reportReads(), reads);
        } catch (const TTermSdkError& error) {
            broken = QString::fromUtf8(error.what());
        }
        log.append(reportLines(reportFrom(reads, broken)));
        if (broken) {
            throw TTermSdkError(broken->toStdString());
        }
    }

    // The click on the window's button in the current phase, as the window runs it.
    void click(TTermSdk& sdk) {
        switch (currentPhase) {
            case phaseConnect:
                show(connectStarts());
                show(connectFinished(address, connectAndReport(sdk, address)));
                break;
            case phaseUpdate: {
                show(updateStarts());
                const ProfileUpdate update =
                    writeRoleProfile(sdk, master ? Role::Master : Role::Slave);
                show(profileWritten(update));
                if (enableFollows(update)) {
                    show(updateFinished(update, finishUpdate(sdk, update)));
                }
                break;
            }
            case phaseRestart:
                show(restartStarts());
                show(restartFinished(restartTerminal(sdk)));
                break;
            default:
                break;
        }
    }

    void show(const Drawing& drawing) {
        for (const Shown& item : drawing) {
            if (std::holds_alternative<ClearLog>(item)) {
                clearLog();
            } else if (const auto* line = std::get_if<LogLine>(&item)) {
                log.append(line->text);
            } else if (const auto* box = std::get_if<ShowBox>(&item)) {
                boxes.append(box->text);
            } else if (const auto* report = std::get_if<ErrorReport>(&item)) {
                boxes.append(report->message);
            } else if (const auto* phase = std::get_if<ShowPhase>(&item)) {
                currentPhase = phase->phase;
            } else if (const auto* busy = std::get_if<BusyCursor>(&item)) {
                hourglass = busy->busy;
            }
        }
    }
};

}  // namespace pairvane::testing
