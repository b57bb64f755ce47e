#pragma once

// A small site where every way a terminal can fail an apply is present once, for the end-to-end
// tests of the site window and of pairvane-site side by side: one emulator lab on 127.79.5.1-8
// (terminals that work, one of them slow, one that rejects a write, one that is busy, one that
// drops its link in the middle of the writes, one that acknowledges a write but keeps its old
// value, one that refuses to restart), a silent address
// (.9, where a connection is never answered) and a host that accepts connections but is no
// terminal (.10). What each terminal should end as, first and on a retry, is one table here, so
// the window's tests and the command line's are held to the same facts.
//
// Each test takes a slot of its own, sixteen addresses of 127.79.5.0/24 (slot 0: .0 to .15, the
// lab on .1 to .8, the silent address .9, the host that is no terminal .10), so tests may run side
// by side.

#include "configuration/terminal_result.h"
#include "tests/support/emulator_process.h"
#include "tests/support/silent_listener.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <optional>
#include <vector>

namespace pairvane::testing {

struct LabTerminal {
    QString address;
    QString faultFlags;  // the emulator's fault flags for this terminal; empty for none
    Role role = Role::Master;
    bool inRun = false;  // part of the apply (checked in the window, listed in the inventory)
    // What the first apply of the role's profile ends as, and what a retry of the failed ones
    // then ends as; nothing for a terminal not in the run.
    std::optional<TerminalStatus> firstApply;
    std::optional<TerminalStatus> retry;
    QString reasonHas;  // a piece of the first apply's reason
};

class MixedFaultLab {
public:
    // Slot 0 to 15 of 127.79.5.0/24.
    explicit MixedFaultLab(int slot);
    ~MixedFaultLab();

    // Starts the lab with fresh state files, the silent address and the host that is no terminal.
    // False (with errorText()) when any of them could not be had.
    [[nodiscard]] bool start();
    void stop();
    QString errorText() const { return errorText_; }

    // The address of host 1 to 15 of this lab's slot.
    QString address(int host) const;
    // The lab's terminals and the silent address, in address order.
    const std::vector<LabTerminal>& terminals() const { return terminals_; }
    const LabTerminal& terminal(const QString& address) const;
    // The addresses of the terminals that answer (busy included): what a discovery must find.
    QStringList answering() const;
    // What a discovery of the whole slot tries: the lab, the silent and mute hosts, empty ones.
    QString discoverRange() const;
    QString silentAddress() const;
    QString muteAddress() const;
    // The addresses of the run (inRun), in address order.
    QStringList runAddresses() const;
    // The addresses of the run whose first apply fails, in address order.
    QStringList failedFirst() const;

    // An inventory CSV of these terminals with their roles, written to `path`.
    bool writeInventory(const QString& path, const QStringList& addresses) const;

    // A lab terminal's state file as it is on disk now: its bytes and its options.
    QByteArray stateBytes(const QString& address) const;
    QJsonObject storedOptions(const QString& address) const;
    // How often `text` occurs in the lab's event log lines of one terminal.
    int countIn(const QString& address, const char* text) {
        return lab_.countIn(address, QLatin1StringView(text));
    }
    bool leftEnabled(const QString& address) { return lab_.leftEnabled(address); }
    EmulatorProcess& process() { return lab_; }

private:
    int base_ = 0;
    std::vector<LabTerminal> terminals_;
    EmulatorProcess lab_;
    std::unique_ptr<SilentListener> silent_;
    std::unique_ptr<QTcpServer> mute_;
    QString errorText_;
};

// The values a role's profile gives, as the state file keeps them.
QJsonObject profileValues(Role role);

}  // namespace pairvane::testing
