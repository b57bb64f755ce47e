#include "site/site_commands.h"

#include "configuration/terminal_text.h"
#include "site/address_range.h"
#include "site/csv.h"
#include "site/inventory.h"
#include "site/progress_line.h"
#include "site/site_report.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <initializer_list>
#include <set>

namespace pairvane::site {

namespace {

// Every line goes out through these two (and the progress line), each shown as one line: texts
// from terminals (serial numbers, product names, option values, reasons) are shown, never obeyed,
// so a control character in one can neither redraw a row nor add a forged one.
void printError(const QString& message) {
    std::fprintf(stderr, "pairvane-site: %s\n", qPrintable(shownAsOneLine(message)));
    std::fflush(stderr);
}

void printOut(const QString& line) {
    std::fprintf(stdout, "%s\n", qPrintable(shownAsOneLine(line)));
}

struct Cell {
    QString text;
    int width = 0;  // padded with blanks to this many characters; 0 for the last cell
};

// A table row: each cell escaped, then padded, so the columns line up with escapes in them. Not
// built by chained QString::arg, which would take a "%2" inside a terminal's text for a place
// marker and fill in another column there.
QString tableRow(std::initializer_list<Cell> cells) {
    QStringList padded;
    for (const Cell& cell : cells) {
        padded.append(shownAsOneLine(cell.text).leftJustified(cell.width));
    }
    return padded.join(u' ');
}

// One terminal to work on: where it is and what its profile options should be.
struct Target {
    QString address;
    OptionValues desired;
    QString serialNumber;  // the terminal it must be (a backup's, an inventory's); empty for any
    QString refusal;       // (restore) why its backup entry is not written; empty when it is
};

std::optional<std::vector<Target>> inventoryTargets(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("inventory %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    auto parsed = parseInventory(QString::fromUtf8(file.readAll()));
    if (auto* errors = std::get_if<InventoryErrors>(&parsed)) {
        for (const QString& message : errors->messages) {
            printError(QStringLiteral("inventory %1: %2").arg(path, message));
        }
        printError(QStringLiteral("nothing was done: the inventory must be corrected first"));
        return std::nullopt;
    }
    std::vector<Target> targets;
    for (const InventoryEntry& entry : std::get<std::vector<InventoryEntry>>(parsed)) {
        targets.push_back(
            {entry.address.toString(), roleProfile(entry.role), entry.serialNumber, {}});
    }
    return targets;
}

std::optional<std::vector<Target>> backupTargets(const QString& path,
                                                 const QStringList& addressesWithoutSerial) {
    auto read = readBackup(path);
    if (auto* error = std::get_if<QString>(&read)) {
        printError(*error + QStringLiteral("; nothing was done"));
        return std::nullopt;
    }
    BackupContents& backup = std::get<BackupContents>(read);
    if (backup.cut) {
        printError(QStringLiteral("backup file %1 was cut short (its run did not finish): %2 "
                                  "complete %3 read")
                       .arg(path)
                       .arg(backup.entries.size())
                       .arg(backup.entries.size() == 1 ? QStringLiteral("entry")
                                                       : QStringLiteral("entries")));
    }
    if (backup.entries.empty()) {
        printError(QStringLiteral("backup file %1 holds no terminal; nothing was done").arg(path));
        return std::nullopt;
    }
    std::vector<Target> targets;
    std::set<QString> seen;
    std::set<QString> named(addressesWithoutSerial.begin(), addressesWithoutSerial.end());
    for (BackupEntry& entry : backup.entries) {
        // A backup made by several runs may name a terminal twice; its first values are the
        // oldest, and one link per terminal allows only one entry anyway.
        if (!seen.insert(entry.address).second) {
            continue;
        }
        // Without a serial number nothing tells that the terminal now at the address is the
        // one backed up: only the operator can say so, address by address.
        if (entry.serialNumber.isEmpty() && named.erase(entry.address) == 0 &&
            entry.refusal.isEmpty()) {
            entry.refusal =
                QStringLiteral(
                    "its backup entry has no serial number, so the terminal now at this address "
                    "cannot be checked; name it with --address-without-serial %1 to write it "
                    "anyway")
                    .arg(entry.address);
        }
        targets.push_back(
            {entry.address, std::move(entry.options), entry.serialNumber, entry.refusal});
    }
    if (!named.empty()) {
        printError(QStringLiteral("--address-without-serial %1: backup file %2 holds no entry "
                                  "without a serial number there; nothing was done")
                       .arg(*named.begin(), path));
        return std::nullopt;
    }
    // A refused entry is named with its reason in the results, as any terminal that failed.
    return targets;
}

// Keeps only the targets an earlier report lists as failed, when asked to.
bool keepOnlyFailed(std::vector<Target>& targets, const QString& reportPath,
                    const QString& inputPath) {
    if (reportPath.isEmpty()) {
        return true;
    }
    auto failed = failedAddresses(reportPath);
    if (auto* error = std::get_if<QString>(&failed)) {
        printError(*error);
        return false;
    }
    const auto& addresses = std::get<std::set<QString>>(failed);
    std::erase_if(targets, [&](const Target& t) { return !addresses.contains(t.address); });
    if (targets.empty()) {
        printError(QStringLiteral("--only-failed %1: no terminal of %2 failed in that report; "
                                  "nothing to rerun")
                       .arg(reportPath, inputPath));
        return false;
    }
    return true;
}

QString resultLine(const TerminalResult& result) {
    QString line = result.address + QStringLiteral(": ") + statusName(result.outcome);
    if (!result.reason.isEmpty()) {
        line += QStringLiteral(" - ") + result.reason;
    }
    return line;
}

// A terminal under way when the run was stopped at once: what it acknowledged stays in the row.
// A read-back that had already matched stands; anything else is "stopped".
TerminalResult cutShortResult(const QString& address, std::optional<TerminalResult> partial) {
    if (!partial) {
        return TerminalResult{address,
                              {},
                              TerminalStatus::Stopped,
                              {},
                              QStringLiteral("stopped at once while under way: what it "
                                             "acknowledged is unknown; it enables itself again "
                                             "when its link ends")};
    }
    if (isSuccess(partial->outcome) || partial->outcome == TerminalStatus::Pending ||
        partial->outcome == TerminalStatus::Stopped) {
        return std::move(*partial);
    }
    partial->outcome = TerminalStatus::Stopped;
    partial->reason = QStringLiteral("stopped at once: ") + partial->reason;
    return std::move(*partial);
}

std::vector<TerminalResult> runOnTargets(const std::vector<Target>& targets,
                                         const RunnerSettings& runner,
                                         const std::atomic<bool>& stop,
                                         const std::function<TerminalResult(std::size_t)>& work) {
    ProgressLine progress(targets.size());
    RunnerJob<TerminalResult> job{
        work,
        [](const TerminalResult& r) {
            // A terminal that said no, or whose read-back differs, will say the same again.
            return r.outcome == TerminalStatus::Unreachable || r.outcome == TerminalStatus::Busy ||
                   r.outcome == TerminalStatus::LinkError || r.outcome == TerminalStatus::ToolError;
        },
        [&](std::size_t i) {
            return TerminalResult{targets[i].address,
                                  {},
                                  TerminalStatus::Stopped,
                                  {},
                                  QStringLiteral("not started: the run was stopped")};
        },
        [&](const TerminalResult& r) {
            // A terminal cut short by a stop is listed in the table and the report; one log line
            // each would only repeat "stopped".
            progress.finished(isSuccess(r.outcome) || r.outcome == TerminalStatus::Pending,
                              r.outcome == TerminalStatus::Stopped ? QString() : resultLine(r));
        },
        [&](std::size_t i, std::optional<TerminalResult> partial) {
            return cutShortResult(targets[i].address, std::move(partial));
        },
        [&](std::size_t i, const std::string& why) {
            return TerminalResult{
                targets[i].address, {}, TerminalStatus::ToolError, {}, QString::fromStdString(why)};
        }};
    auto results = runAll(targets.size(), runner, job, stop);
    progress.close();
    if (stop.load()) {
        printError(QStringLiteral("stopped on request: no new terminal was started"));
    }
    return results;
}

void printResultTable(const std::vector<TerminalResult>& results) {
    printOut(tableRow({{QStringLiteral("ADDRESS"), 15},
                       {QStringLiteral("SERIAL NUMBER"), 16},
                       {QStringLiteral("OUTCOME"), 19},
                       {QStringLiteral("WRITTEN / REASON")}}));
    for (const TerminalResult& r : results) {
        const QString detail = r.reason.isEmpty() ? changesText(r.changes)
                               : r.changes.empty()
                                   ? r.reason
                                   : changesText(r.changes) + QStringLiteral(" | ") + r.reason;
        printOut(tableRow(
            {{r.address, 15}, {r.serialNumber, 16}, {statusName(r.outcome), 19}, {detail}}));
    }
    std::fflush(stdout);
}

int finish(const std::vector<TerminalResult>& results, const QString& reportPath) {
    int status = kExitOk;
    for (const TerminalResult& r : results) {
        if (!isSuccess(r.outcome)) {
            printError(resultLine(r));
            status = kExitFailed;
        }
    }
    if (!reportPath.isEmpty()) {
        if (auto problem = writeReport(reportPath, results)) {
            printError(*problem);
            status = kExitFailed;
        }
    }
    return status;
}

int writeTargets(const std::vector<Target>& targets, const InventorySettings& settings,
                 const std::atomic<bool>& stop) {
    BackupFile backup;
    // Created before any terminal is dialled, and never over an existing file.
    const auto problem = settings.backupPath.isEmpty() ? backup.createDefault(QStringLiteral("."))
                                                       : backup.create(settings.backupPath);
    if (problem) {
        printError(*problem + QStringLiteral("; nothing was done"));
        return kExitUnusable;
    }
    // What each terminal's attempts did so far: a retry adds to it, so the row keeps what an
    // earlier attempt wrote. One slot per terminal, and one thread runs a terminal's attempts.
    std::vector<ApplyAttempts> attempts(targets.size());
    const auto results = runOnTargets(targets, settings.runner, stop, [&](std::size_t i) {
        const Target& t = targets[i];
        if (!t.refusal.isEmpty()) {
            return TerminalResult{
                t.address, t.serialNumber, TerminalStatus::NotRestored, {}, t.refusal};
        }
        return applyTerminal(t.address, t.desired, t.serialNumber, settings.apply, backup, stop,
                             attempts[i]);
    });
    const auto unfinished = backup.finish();
    printResultTable(results);
    if (unfinished) {
        printError(*unfinished + QStringLiteral(" (its entries are whole; restore reads them)"));
    }
    printError(QStringLiteral("backup of the values before this run: %1")
                   .arg(QDir::toNativeSeparators(backup.path())));
    return finish(results, settings.reportPath);
}

}  // namespace

int discoverCommand(const DiscoverSettings& settings, const std::atomic<bool>& stop) {
    auto expanded = expandRanges(settings.ranges, settings.maxAddresses);
    if (auto* error = std::get_if<QString>(&expanded)) {
        printError(*error);
        return kExitUnusable;
    }
    const auto& addresses = std::get<std::vector<Ipv4Address>>(expanded);
    using Answer = DiscoveredTerminal::Answer;
    ProgressLine progress(addresses.size(), QStringLiteral("found"),
                          QStringLiteral("without terminal"));
    RunnerJob<DiscoveredTerminal> job{
        [&](std::size_t i) { return discoverTerminal(addresses[i].toString()); },
        [](const DiscoveredTerminal&) { return false; },
        [&](std::size_t i) {
            return DiscoveredTerminal{addresses[i].toString(),
                                      Answer::Nothing,
                                      {},
                                      {},
                                      {},
                                      QStringLiteral("not tried: the sweep was stopped")};
        },
        [&](const DiscoveredTerminal& d) {
            // A log gets the terminals found, not every address that had none.
            const bool isTerminal = d.answer == Answer::Terminal || d.answer == Answer::Busy;
            QString line;
            if (isTerminal) {
                line =
                    d.address + (d.answer == Answer::Terminal ? QStringLiteral(": terminal")
                                                              : QStringLiteral(": busy terminal"));
            } else if (d.answer == Answer::NotATerminal && settings.verbose) {
                line = d.address + QStringLiteral(": not a terminal");
            }
            if (d.answer == Answer::ToolError) {
                line = d.address + QStringLiteral(": tool error - ") + d.reason;
            }
            progress.finished(isTerminal, line);
        },
        {},
        [&](std::size_t i, const std::string& why) {
            return DiscoveredTerminal{addresses[i].toString(),    Answer::ToolError, {}, {}, {},
                                      QString::fromStdString(why)};
        }};
    const auto found = runAll(addresses.size(), settings.runner, job, stop);
    progress.close();

    printOut(tableRow({{QStringLiteral("ADDRESS"), 15},
                       {QStringLiteral("SERIAL NUMBER"), 16},
                       {QStringLiteral("PRODUCT"), 20},
                       {QStringLiteral("FIRMWARE")}}));
    // An inventory once its role column is filled in. Plain LF line ends, so that a line tool
    // that appends to each line appends to the last field, not after a CR.
    constexpr QStringView lf = u"\n";
    QString csv = csvLine(
        {QStringLiteral("address"), QStringLiteral("serial_number"), QStringLiteral("product"),
         QStringLiteral("firmware_version"), QStringLiteral("role")},
        lf);
    int terminals = 0;
    int untried = 0;
    for (const DiscoveredTerminal& d : found) {
        untried += d.answer == Answer::ToolError ? 1 : 0;
        if (d.answer == Answer::Terminal) {
            ++terminals;
            printOut(tableRow(
                {{d.address, 15}, {d.serialNumber, 16}, {d.productName, 20}, {d.firmwareVersion}}));
            csv +=
                csvLine({d.address, neutralisedCell(d.serialNumber), neutralisedCell(d.productName),
                         neutralisedCell(d.firmwareVersion), QString()},
                        lf);
        }
    }
    printOut(QStringLiteral("%1 %2 found among %3 addresses")
                 .arg(terminals)
                 .arg(terminals == 1 ? QStringLiteral("terminal") : QStringLiteral("terminals"))
                 .arg(found.size()));
    for (const DiscoveredTerminal& d : found) {
        // This program could not try the address: it may well hold a terminal.
        if (d.answer == Answer::ToolError) {
            printOut(
                QStringLiteral("%1 could not be tried (tool error): %2").arg(d.address, d.reason));
        }
        if (d.answer == Answer::Busy) {
            printOut(QStringLiteral("%1 is a terminal, but busy: %2").arg(d.address, d.reason));
        } else if (d.answer == Answer::NotATerminal && settings.verbose) {
            printOut(QStringLiteral("%1 accepts connections but is not a terminal: %2")
                         .arg(d.address, d.reason));
        }
    }
    std::fflush(stdout);
    if (!settings.outPath.isEmpty()) {
        QSaveFile file(settings.outPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv.toUtf8()) < 0 || !file.commit()) {
            printError(QStringLiteral("%1: %2").arg(settings.outPath, file.errorString()));
            return kExitFailed;
        }
    }
    if (untried > 0) {
        printError(
            QStringLiteral("%1 of %2 addresses could not be tried (tool error); run discover "
                           "again for them")
                .arg(untried)
                .arg(found.size()));
    }
    return stop.load() || untried > 0 ? kExitFailed : kExitOk;
}

int planCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    auto targets = inventoryTargets(settings.inputPath);
    if (!targets || !keepOnlyFailed(*targets, settings.onlyFailedPath, settings.inputPath)) {
        return kExitUnusable;
    }
    const auto results = runOnTargets(*targets, settings.runner, stop, [&](std::size_t i) {
        const Target& t = (*targets)[i];
        return planTerminal(t.address, t.desired, t.serialNumber);
    });
    bool pending = false;
    bool unread = false;
    for (const TerminalResult& r : results) {
        // The outcome's one name, as on standard error and in the report.
        printOut(resultLine(r));
        if (r.outcome == TerminalStatus::Pending) {
            pending = true;
            for (const OptionChange& c : r.changes) {
                printOut(QStringLiteral("  %1: %2 -> %3").arg(c.name, c.from, c.to));
            }
        } else if (r.outcome != TerminalStatus::Unchanged) {
            unread = true;
        }
    }
    std::fflush(stdout);
    if (!settings.reportPath.isEmpty()) {
        if (auto problem = writeReport(settings.reportPath, results)) {
            printError(*problem);
            return kExitFailed;
        }
    }
    return unread ? kExitFailed : pending ? kExitChangesPending : kExitOk;
}

int applyCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    auto targets = inventoryTargets(settings.inputPath);
    if (!targets || !keepOnlyFailed(*targets, settings.onlyFailedPath, settings.inputPath)) {
        return kExitUnusable;
    }
    return writeTargets(*targets, settings, stop);
}

int restoreCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    auto targets = backupTargets(settings.inputPath, settings.addressesWithoutSerial);
    if (!targets || !keepOnlyFailed(*targets, settings.onlyFailedPath, settings.inputPath)) {
        return kExitUnusable;
    }
    return writeTargets(*targets, settings, stop);
}

}  // namespace pairvane::site
