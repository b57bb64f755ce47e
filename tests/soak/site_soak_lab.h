#pragma once

// The site soak's lab: one pairvane-emulator process serving 64 terminals on 127.78.6.1 to
// 127.78.6.64, a share of them with faults (slow replies, a refused write, a write acknowledged
// but not stored, connections dropped at writes and at the disable or enable, reads left
// unanswered, a terminal always busy). Its event log is read as it grows, to know which
// terminals are disabled.

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pairvane::testing::soak {

class SoakLab {
public:
    // `folder` holds the state files and the log. `requestsPerTerminal` bounds how far into each
    // terminal's life the counted faults (every Nth write, ...) are planned.
    SoakLab(QString folder, int requestsPerTerminal);
    ~SoakLab();

    // Starts the lab and waits for it to listen; false with `problem` set when it does not.
    bool start(QString* problem);
    void stop();  // SIGTERM, then SIGKILL after 5 s

    QStringList addresses() const { return addresses_; }
    QString stateDir() const;
    qint64 processId() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Per terminal, the options it acknowledges but never stores.
    QHash<QString, QStringList> ignoredOptions() const { return ignored_; }
    // What the faults are, one line per group of terminals, for the soak's own log.
    QStringList faultPlan() const { return plan_; }

    // Reads what the log gained since the last call.
    void readLog();
    // The terminals whose last enable or disable in the log was a disable.
    QStringList disabledTerminals() const;
    // True once the emulator said it left lines out of its log: the enable of a terminal may be
    // among them.
    bool logHasGaps() const { return gaps_; }
    qint64 logLines() const { return lines_; }

private:
    QString folder_;
    QStringList addresses_;
    QStringList arguments_;
    QStringList plan_;
    QHash<QString, QStringList> ignored_;
    QProcess process_;
    QFile log_;
    QByteArray partialLine_;
    QSet<QString> disabled_;
    bool gaps_ = false;
    qint64 lines_ = 0;
};

}  // namespace pairvane::testing::soak
