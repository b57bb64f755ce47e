/*
 * Reads the fault options, which make the emulated terminal refuse, lose, delay or stall chosen
 * requests, into a Faults value, and writes a Faults value back out as arguments. faultOptions
 * lists the flags for the parser and --help, faultsFromParser checks the values given and returns
 * a message for the first bad one, and faultArguments lists a Faults as flags again.
 * Faults::actionFor tells, for a request's command and its count, whether to drop the connection,
 * stall or answer normally. Counted faults travel as "COMMAND:N" text both ways through
 * parseCountedFault and countedFaultText.
 */
#include "emulator/faults.h"

#include "emulator/options.h"

#include <algorithm>

namespace pairvane::emulator {
namespace {

// The READ_INFO items a fault may name, as the help text numbers them: 1 firmware up to 5 SDK
// version.
constexpr std::uint8_t kFirstInfoItem = 1;
constexpr std::uint8_t kLastInfoItem = 5;
// The largest reply delay accepted, ten minutes.
constexpr int kMaxDelayMs = 600000;

QString flag(const char* name) {
    return QStringLiteral("--") + QLatin1String(name);
}

// Compares the name with the seven commands' names from protocol::commandName, exactly and
// case-sensitively, so "read_option" matches nothing.
std::optional<protocol::Command> commandNamed(const QString& name) {
    for (const protocol::Command command :
         {protocol::Command::Hello, protocol::Command::Bye, protocol::Command::SetEnabled,
          protocol::Command::Restart, protocol::Command::ReadInfo, protocol::Command::ReadOption,
          protocol::Command::WriteOption}) {
        const std::string_view known = protocol::commandName(static_cast<std::uint16_t>(command));
        if (name == QLatin1String(known.data(), static_cast<qsizetype>(known.size()))) {
            return command;
        }
    }
    return std::nullopt;
}

// True when any entry names this command and this occurrence; duplicate entries change nothing.
bool hits(const std::vector<CountedFault>& list, std::uint16_t command, int occurrence) {
    return std::any_of(list.begin(), list.end(), [&](const CountedFault& f) {
        return static_cast<std::uint16_t>(f.command) == command && f.occurrence == occurrence;
    });
}

}  // namespace

std::optional<CountedFault> parseCountedFault(const QString& text) {
    // The number is taken after the last colon and the command name is everything before it, so
    // "READ_OPTION:2" splits into "READ_OPTION" and "2".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    const auto command = commandNamed(text.left(colon));
    bool isNumber = false;
    // An empty number fails toInt, so "HELLO:" is refused; counting starts at 1, so "HELLO:0" is
    // refused too.
    const int occurrence = text.mid(colon + 1).toInt(&isNumber);
    if (!command || !isNumber || occurrence < 1) {
        return std::nullopt;
    }
    return CountedFault{*command, occurrence};
}

// The reverse of parseCountedFault: a fault on the second READ_OPTION gives "READ_OPTION:2", which
// parseCountedFault reads back to the same fault.
QString countedFaultText(const CountedFault& fault) {
    const std::string_view name = protocol::commandName(static_cast<std::uint16_t>(fault.command));
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
           QLatin1Char(':') + QString::number(fault.occurrence);
}

// Drop is checked first, so a request listed in both dropAt and stallAt is dropped.
FaultAction Faults::actionFor(std::uint16_t command, int occurrence) const {
    if (hits(dropAt, command, occurrence)) {
        return FaultAction::Drop;
    }
    if (hits(stallAt, command, occurrence)) {
        return FaultAction::Stall;
    }
    return FaultAction::None;
}

// Options with a value name take a value, and those marked repeatable are read with values(); the
// two without one are switches, read only with isSet().
QList<QCommandLineOption> faultOptions() {
    using O = QCommandLineOption;
    return {
        O(QLatin1String(faultflag::kRejectWrite),
          QStringLiteral("Fault: WRITE_OPTION of NAME gets REJECTED. Repeatable."),
          QStringLiteral("NAME")),
        O(QLatin1String(faultflag::kMissingOption),
          QStringLiteral("Fault: READ_OPTION of NAME gets NOT_FOUND. Repeatable."),
          QStringLiteral("NAME")),
        O(QLatin1String(faultflag::kMissingInfo),
          QStringLiteral("Fault: READ_INFO of ITEM (1 firmware, 2 product, 3 vendor, 4 serial "
                         "number, 5 SDK version) gets NOT_FOUND. Repeatable."),
          QStringLiteral("ITEM")),
        O(QLatin1String(faultflag::kDropAt),
          QStringLiteral("Fault: close the connection without a reply on the Nth request of "
                         "COMMAND (HELLO, BYE, SET_ENABLED, RESTART, READ_INFO, READ_OPTION, "
                         "WRITE_OPTION), counted over the emulator's life. Repeatable."),
          QStringLiteral("COMMAND:N")),
        O(QLatin1String(faultflag::kStallAt),
          QStringLiteral("Fault: never answer the Nth request of COMMAND; the connection stays "
                         "open until the peer or the idle time-out closes it. Repeatable."),
          QStringLiteral("COMMAND:N")),
        O(QLatin1String(faultflag::kDelayMs),
          QStringLiteral("Fault: send every reply MS milliseconds late, as a slow terminal "
                         "would: the requests of one flight are answered in turn (other "
                         "connections are still served meanwhile)."),
          QStringLiteral("MS")),
        O(QLatin1String(faultflag::kBusy), QStringLiteral("Fault: answer every HELLO with BUSY.")),
        O(QLatin1String(faultflag::kStoreOther),
          QStringLiteral("Fault: answer WRITE_OPTION of NAME with OK but keep the value the option "
                         "had, so a read-back shows something else. Repeatable."),
          QStringLiteral("NAME")),
        O(QLatin1String(faultflag::kRefuseRestart),
          QStringLiteral("Fault: answer every RESTART with REJECTED; the terminal does not "
                         "restart and the link stays.")),
    };
}

// Values are checked in a fixed order and the first bad one ends the parse with its message;
// nothing of a partly filled Faults is returned then.
std::variant<Faults, QString> faultsFromParser(const QCommandLineParser& parser) {
    Faults faults;
    // A fault on a name no option has could never show, and a test relying on it would pass for
    // the wrong reason.
    const auto readNames = [&](const char* name,
                               std::set<std::string, std::less<>>& into) -> std::optional<QString> {
        for (const QString& option : parser.values(QLatin1String(name))) {
            if (!isKnownOption(option.toStdString())) {
                return QStringLiteral("%1 %2: no terminal option has this name")
                    .arg(flag(name), option);
            }
            // A set keeps a name given twice only once.
            into.insert(option.toStdString());
        }
        return std::nullopt;
    };
    if (auto error = readNames(faultflag::kRejectWrite, faults.rejectedWrites)) {
        return *error;
    }
    if (auto error = readNames(faultflag::kMissingOption, faults.missingOptions)) {
        return *error;
    }
    // Each name goes into the set as it is given.
    for (const QString& name : parser.values(QLatin1String(faultflag::kStoreOther))) {
        faults.ignoredWrites.insert(name.toStdString());
    }
    for (const QString& item : parser.values(QLatin1String(faultflag::kMissingInfo))) {
        bool isNumber = false;
        const int number = item.toInt(&isNumber);
        // Only the numbers 1 to 5 pass: "0", "6" or "firmware" gives the message.
        if (!isNumber || number < kFirstInfoItem || number > kLastInfoItem) {
            return QStringLiteral("%1 %2: the item must be a number from %3 to %4")
                .arg(flag(faultflag::kMissingInfo), item)
                .arg(kFirstInfoItem)
                .arg(kLastInfoItem);
        }
        faults.missingInfo.insert(static_cast<std::uint8_t>(number));
    }
    const auto readCounted = [&](const char* name,
                                 std::vector<CountedFault>& into) -> std::optional<QString> {
        for (const QString& text : parser.values(QLatin1String(name))) {
            const auto fault = parseCountedFault(text);
            if (!fault) {
                return QStringLiteral(
                           "%1 %2: expected COMMAND:N with a command name such as "
                           "READ_OPTION and N from 1")
                    .arg(flag(name), text);
            }
            // Counted faults stay in command-line order, duplicates included; actionFor only asks
            // whether any entry matches.
            into.push_back(*fault);
        }
        return std::nullopt;
    };
    if (auto error = readCounted(faultflag::kDropAt, faults.dropAt)) {
        return *error;
    }
    if (auto error = readCounted(faultflag::kStallAt, faults.stallAt)) {
        return *error;
    }
    // Without the flag, delayMs keeps the value Faults starts with; 0 is accepted.
    if (parser.isSet(QLatin1String(faultflag::kDelayMs))) {
        const QString text = parser.value(QLatin1String(faultflag::kDelayMs));
        bool isNumber = false;
        faults.delayMs = text.toInt(&isNumber);
        if (!isNumber || faults.delayMs < 0 || faults.delayMs > kMaxDelayMs) {
            return QStringLiteral("%1 %2: expected milliseconds from 0 to %3")
                .arg(flag(faultflag::kDelayMs), text)
                .arg(kMaxDelayMs);
        }
    }
    // The switches are on when their flag appears and off otherwise.
    faults.busy = parser.isSet(QLatin1String(faultflag::kBusy));
    faults.refuseRestart = parser.isSet(QLatin1String(faultflag::kRefuseRestart));
    return faults;
}

// Lists the faults in the flag forms faultsFromParser reads: each set entry and counted fault as
// its flag followed by its value. Set entries come out in the sets' sorted order, and counted
// faults in their list order.
QStringList faultArguments(const Faults& faults) {
    QStringList args;
    for (const std::string& name : faults.rejectedWrites) {
        args << flag(faultflag::kRejectWrite) << QString::fromStdString(name);
    }
    for (const std::string& name : faults.missingOptions) {
        args << flag(faultflag::kMissingOption) << QString::fromStdString(name);
    }
    for (const std::string& name : faults.ignoredWrites) {
        args << flag(faultflag::kStoreOther) << QString::fromStdString(name);
    }
    for (const std::uint8_t item : faults.missingInfo) {
        args << flag(faultflag::kMissingInfo) << QString::number(item);
    }
    for (const CountedFault& fault : faults.dropAt) {
        args << flag(faultflag::kDropAt) << countedFaultText(fault);
    }
    for (const CountedFault& fault : faults.stallAt) {
        args << flag(faultflag::kStallAt) << countedFaultText(fault);
    }
    // A delay of zero adds no flag; the switches below are written only when on.
    if (faults.delayMs > 0) {
        args << flag(faultflag::kDelayMs) << QString::number(faults.delayMs);
    }
    if (faults.busy) {
        args << flag(faultflag::kBusy);
    }
    if (faults.refuseRestart) {
        args << flag(faultflag::kRefuseRestart);
    }
    return args;
}

}  // namespace pairvane::emulator
