#pragma once

// Runs pairvane-emulator as a child process for tests: starts it, waits for its
// "listening on ADDRESS:PORT" line, and stops it by its process (SIGTERM, or SIGKILL on request).
// Only loopback addresses are ever used. The emulator ends with the test process even when that
// is killed outright, and its folder lies in the process's test folder (test_temp_root.h), which
// the next test process removes if this one could not.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace pairvane::testing {

class EmulatorProcess {
public:
    // `stateFile` empty: a fresh state file in a temporary folder of this object.
    explicit EmulatorProcess(QString stateFile = {});
    ~EmulatorProcess();  // stops the emulator if it still runs

    // Starts `pairvane-emulator --listen LISTEN --state FILE EXTRA...` and waits up to 10 s for
    // its "listening on" line. Returns false (with errorText() set) if it exits or stays silent.
    [[nodiscard]] bool start(const QString& listen = QStringLiteral("127.0.0.1:0"),
                             const QStringList& extraArgs = {});
    // Starts `pairvane-emulator --lab RANGE --state-dir DIR EXTRA...`, a whole site in one
    // process, and waits for its first "listening on" line, which comes once every terminal of
    // RANGE listens. address() is then the first terminal's. DIR is `stateDir`, or a folder in
    // this object's temporary folder when empty.
    [[nodiscard]] bool startLab(const QString& range, const QStringList& extraArgs = {},
                                const QString& stateDir = {});
    // A lab terminal's state file.
    QString labStateFile(const QString& address) const;
    void stop();  // SIGTERM, then wait for the exit
    void kill();  // SIGKILL, then wait for the exit
    // Waits until the emulator listens again after a restart (a fresh connect succeeds).
    [[nodiscard]] bool waitUntilListening(int timeoutMs = 15000) const;

    QString address() const { return address_; }  // e.g. "127.0.0.1"
    int port() const { return port_; }
    QString stateFile() const { return stateFile_; }
    QString errorText() const { return errorText_; }
    // Everything the emulator has written to standard error so far (its event log).
    QString log();
    // A lab's event log lines of one terminal, and how often `text` occurs in them.
    QString logOf(const QString& address);
    int countIn(const QString& address, QLatin1StringView text);
    // False when the terminal's last enable change in the log was a disable.
    bool leftEnabled(const QString& address);
    QProcess& process() { return *process_; }

    static QString programPath();  // the built pairvane-emulator

private:
    bool launch(const QStringList& args);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    QString stateFile_;
    QString labDir_;
    QString address_;
    int port_ = 0;
    QString errorText_;
    QString log_;
};

}  // namespace pairvane::testing
