/*
 * Builds one test site of emulated terminals per slot from a single table of hosts, fault flags,
 * roles and expected outcomes, so the window and command-line tests check the same facts. The
 * constructor turns each table row into a LabTerminal with its slot address. start() launches one
 * emulator over hosts 1 to 8, passing each terminal's fault flags by address, then a silent
 * listener on host 9 and a plain TCP server on host 10. The query methods derive address lists
 * from the table, and the state-file readers report what the emulator left on disk.
 */
#include "tests/site_gui_e2e/mixed_fault_lab.h"

#include "configuration/role_profile.h"
#include "terminal_sdk/protocol/protocol.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

#include <algorithm>

namespace pairvane::testing {

namespace {

constexpr int kFirst = 1;
constexpr int kLast = 8;
constexpr int kSilent = 9;
constexpr int kMute = 10;
constexpr int kSlots = 16;

using S = TerminalStatus;

// One table entry: the host number within the slot, and the terminal with everything but its
// address.
struct Row {
    int host;
    LabTerminal terminal;  // its address filled in by the slot
};

// The third write of the drop terminal's first apply closes its link; the count runs over the
// emulator's life, so a retry's writes go through. The option kept by the store-other terminal is
// one the profile changes from the factory value, so its read-back must differ.
const std::vector<Row> kTerminals{
    // Slow but sound: each reply 60 ms late, so its stages last longer than a batch of the window.
    {1, {{}, QStringLiteral("--delay-ms 60"), Role::Master, true, S::Done, S::Done, {}}},
    {2, {{}, {}, Role::Slave, true, S::Done, S::Done, {}}},
    {3, {{}, {}, Role::Master, false, {}, {}, {}}},
    {4,
     {{},
      QStringLiteral("--reject-write AntiPassbackOn"),
      Role::Master,
      true,
      S::Refused,
      S::Refused,
      QStringLiteral("AntiPassbackOn not written")}},
    {5,
     {{}, QStringLiteral("--busy"), Role::Slave, true, S::Busy, S::Busy, QStringLiteral("BUSY")}},
    {6,
     {{},
      QStringLiteral("--drop-at WRITE_OPTION:3"),
      Role::Master,
      true,
      S::LinkError,
      S::Done,
      QStringLiteral("the connection broke during WRITE_OPTION")}},
    {7,
     {{},
      QStringLiteral("--store-other ExtWiegandInFmt"),
      Role::Slave,
      true,
      S::VerifyFailed,
      S::VerifyFailed,
      QStringLiteral("ExtWiegandInFmt reads back \"34\"")}},
    // Outside the apply; it refuses a restart, for the restart's own run.
    {8, {{}, QStringLiteral("--refuse-restart"), Role::Slave, false, {}, {}, {}}},
    {kSilent,
     {{},
      {},
      Role::Master,
      true,
      S::Unreachable,
      S::Unreachable,
      QStringLiteral("no answer to the connection attempt")}},
};

}  // namespace

MixedFaultLab::MixedFaultLab(int slot) : base_(std::clamp(slot, 0, kSlots - 1) * kSlots) {
    for (const Row& row : kTerminals) {
        LabTerminal terminal = row.terminal;
        terminal.address = address(row.host);
        terminals_.push_back(std::move(terminal));
    }
}

MixedFaultLab::~MixedFaultLab() {
    stop();
}

QString MixedFaultLab::address(int host) const {
    // The host number is not range-checked; it is simply added to the slot's base.
    return QStringLiteral("127.79.5.%1").arg(base_ + host);
}

const LabTerminal& MixedFaultLab::terminal(const QString& address) const {
    const auto found = std::find_if(terminals_.begin(), terminals_.end(),
                                    [&](const LabTerminal& t) { return t.address == address; });
    // The mute host has no table row, so only lab terminals and the silent address can be looked
    // up here.
    Q_ASSERT(found != terminals_.end());
    return *found;
}

QString MixedFaultLab::discoverRange() const {
    // A /28 spans exactly one slot's 16 addresses, e.g. slot 1 gives .16/28, covering .16 to .31.
    return address(0) + QStringLiteral("/28");
}

QString MixedFaultLab::silentAddress() const {
    return address(kSilent);
}

QString MixedFaultLab::muteAddress() const {
    return address(kMute);
}

QStringList MixedFaultLab::answering() const {
    QStringList addresses;
    // Hosts 1 to 8 only, so the silent and mute hosts are left out.
    for (int n = kFirst; n <= kLast; ++n) {
        addresses.append(address(n));
    }
    return addresses;
}

QStringList MixedFaultLab::runAddresses() const {
    QStringList addresses;
    for (const LabTerminal& t : terminals_) {
        if (t.inRun) {
            addresses.append(t.address);
        }
    }
    return addresses;
}

QStringList MixedFaultLab::failedFirst() const {
    QStringList addresses;
    for (const LabTerminal& t : terminals_) {
        // Terminals outside the run have no firstApply and are skipped; by the table this yields
        // hosts 4, 5, 6, 7 and the silent address.
        if (t.firstApply && !isSuccess(*t.firstApply)) {
            addresses.append(t.address);
        }
    }
    return addresses;
}

bool MixedFaultLab::start() {
    QStringList extra;
    for (const LabTerminal& t : terminals_) {
        if (!t.faultFlags.isEmpty()) {
            extra << QStringLiteral("--faults-at") << t.address + u'=' + t.faultFlags;
        }
    }
    // If a later step fails, the pieces already started stay up until stop() or the destructor.
    if (!lab_.startLab(address(kFirst) + u'-' + address(kLast), extra)) {
        errorText_ = lab_.errorText();
        return false;
    }
    silent_ = std::make_unique<SilentListener>();
    if (!silent_->listen(QHostAddress(silentAddress()), protocol::kTerminalPort)) {
        errorText_ = QStringLiteral("%1:4370 could not be made silent").arg(silentAddress());
        return false;
    }
    mute_ = std::make_unique<QTcpServer>();
    if (!mute_->listen(QHostAddress(muteAddress()), protocol::kTerminalPort)) {
        errorText_ = QStringLiteral("%1:4370: %2").arg(muteAddress(), mute_->errorString());
        return false;
    }
    return true;
}

void MixedFaultLab::stop() {
    // Each member is reset independently, so this works when start() stopped early.
    lab_.stop();
    silent_.reset();
    mute_.reset();
}

bool MixedFaultLab::writeInventory(const QString& path, const QStringList& addresses) const {
    QString text = QStringLiteral("address,role\n");
    for (const QString& address : addresses) {
        // Each address must be a lab terminal, because its role comes from the table.
        text += address + (terminal(address).role == Role::Master ? QStringLiteral(",master\n")
                                                                  : QStringLiteral(",slave\n"));
    }
    QFile file(path);
    // Fails when the file cannot be opened or fewer bytes are written than the UTF-8 text holds.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

QByteArray MixedFaultLab::stateBytes(const QString& address) const {
    QFile in(lab_.labStateFile(address));
    // An unreadable or missing state file gives empty bytes.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QJsonObject MixedFaultLab::storedOptions(const QString& address) const {
    // Empty bytes or JSON without an "options" object give an empty object.
    return QJsonDocument::fromJson(stateBytes(address)).object().value(u"options").toObject();
}

QJsonObject profileValues(Role role) {
    QJsonObject values;
    for (const OptionWrite& write : roleProfile(role)) {
        // A later write with the same name replaces an earlier one, so each option keeps the
        // profile's last value.
        values.insert(write.name, write.value);
    }
    return values;
}

}  // namespace pairvane::testing
