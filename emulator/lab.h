#pragma once

// The emulator as a lab: one process serving a whole site, one terminal on port 4370 of each
// address of a range, each with its own serial number, state file, links, restarts and faults.
// Faults given plainly apply to every terminal; `--faults-at RANGE=FLAGS` adds faults to some.
// Bounded per terminal (TerminalServer's own limit) and in total (kMaxLabConnections).

#include "emulator/command_line.h"
#include "emulator/terminal_server.h"

#include <QCommandLineParser>
#include <QLockFile>
#include <QObject>

#include <memory>
#include <variant>
#include <vector>

namespace pairvane::emulator {

inline constexpr std::size_t kMaxLabTerminals = 1024;
inline constexpr std::size_t kMaxLabConnections = 512;

namespace labflag {
inline constexpr char kLab[] = "lab";
inline constexpr char kStateDir[] = "state-dir";
inline constexpr char kFaultsAt[] = "faults-at";
}  // namespace labflag

// Every terminal of the lab as single-terminal settings: its address, state file and faults.
struct LabPlan {
    std::vector<EmulatorSettings> terminals;
};

QList<QCommandLineOption> labOptions();

// True when the command line asks for a lab.
bool wantsLab(const QCommandLineParser& parser);

// The lab's terminals from a parsed command line and the settings they share. A message naming
// the flag and the bad value when one cannot be used.
std::variant<LabPlan, QString> labFromParser(const QCommandLineParser& parser,
                                             const EmulatorSettings& shared);

// The serial number of the lab terminal at `address`, e.g. "PVL010003007" for 127.10.3.7.
std::string labSerialNumber(Ipv4Address address);
// The serial number a single emulator's fresh state file gets, from its --listen address and port
// as given, e.g. "PVE000000002-4370" for 127.0.0.2:4370: emulators side by side are told apart
// by it, as the site tool's restore does.
std::string standaloneSerialNumber(const ListenAddress& listen);

// The faults of both: every named option and counted fault, the longer delay, busy and refusing
// restarts if either does.
Faults combinedFaults(Faults a, const Faults& b);

class Lab : public QObject {
    Q_OBJECT
public:
    explicit Lab(LabPlan plan, QObject* parent = nullptr);
    ~Lab() override;

    // Loads or creates every state file and listens on every address; emits listening() for each
    // terminal only once all of them listen. Returns the first problem otherwise. Once started, a
    // terminal that fails (its state file unusable or its address taken after a restart) goes
    // down with a line in the log, and the others carry on.
    std::optional<QString> start();

signals:
    void listening(const QString& address, quint16 port);

private:
    LabPlan plan_;
    SharedConnectionLimit limit_{
        .max = kMaxLabConnections, .open = 0, .nextId = 1, .evictOldest = {}};
    std::vector<std::unique_ptr<QLockFile>> locks_;
    std::vector<std::unique_ptr<TerminalServer>> servers_;
    bool started_ = false;
};

}  // namespace pairvane::emulator
