/*
 * Turns each command into one engine call with printing around it. Targets are loaded and
 * filtered, and the engine runs under a ProgressLine on standard error. Results then go to
 * standard output as a table or lines, and an exit status is chosen. Problems, notes and progress
 * go to standard error; results, tables and summaries go to standard output. Each command closes
 * its progress line before printing results, so the live line never mixes with them. apply and
 * restore share writeCommand, which differs from plan and restart in that the engine creates a
 * backup file first and its path is reported.
 */
#include "site/site_commands.h"

#include "configuration/terminal_text.h"
#include "site/address_range.h"
#include "site/progress_line.h"
#include "site/site_engine.h"
#include "site/site_report.h"

#include <QDir>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <variant>

namespace pairvane::site {

namespace {

// Every line goes out through these two (and the progress line), each shown as one line: texts
// from terminals (serial numbers, product names, option values, reasons) are shown, never obeyed,
// so a control character in one can neither redraw a row nor add a forged one.
void printError(const QString& message) {
    // The fixed prefix marks the line as this program's, apart from whatever other tools print on
    // the same stream.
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

QString resultLine(const TerminalResult& result) {
    QString line = result.address + QStringLiteral(": ") + statusName(result.outcome);
    if (!result.reason.isEmpty()) {
        line += QStringLiteral(" - ") + result.reason;
    }
    return line;
}

void printAll(const QStringList& messages) {
    for (const QString& message : messages) {
        printError(message);
    }
}

// The targets of an inventory or a backup, cut down to those an earlier report lists as failed
// when asked to; nothing, with every problem printed, when there is nothing to run.
std::optional<std::vector<SiteTarget>> loadTargets(
    const std::variant<LoadedTargets, QStringList>& loaded, const InventorySettings& settings) {
    // The error alternative means no target was loaded; every message is printed and the caller
    // exits with kExitUnusable.
    if (const auto* errors = std::get_if<QStringList>(&loaded)) {
        printAll(*errors);
        return std::nullopt;
    }
    const auto& targets = std::get<LoadedTargets>(loaded);
    // Notes, such as a backup cut short, are printed even when targets load fine.
    printAll(targets.notes);
    std::vector<SiteTarget> kept = targets.targets;
    if (!settings.onlyFailedPath.isEmpty()) {
        // A report that cannot be read, or one leaving no target to rerun, stops the command
        // before any terminal is dialled.
        if (auto problem = keepOnlyFailed(kept, settings.onlyFailedPath, settings.inputPath)) {
            printError(*problem);
            return std::nullopt;
        }
    }
    return kept;
}

// One run of the engine's on the targets, with the progress line on standard error while it runs.
std::vector<TerminalResult> withProgress(
    std::size_t count, const std::atomic<bool>& stop,
    const std::function<std::vector<TerminalResult>(const EngineEvents&)>& run) {
    ProgressLine progress(count);
    EngineEvents events;
    events.finished = [&progress](std::size_t, const TerminalResult& r) {
        // A terminal cut short by a stop is listed in the table and the report; one log line
        // each would only repeat "stopped".
        progress.finished(isSuccess(r.outcome) || r.outcome == TerminalStatus::Pending,
                          r.outcome == TerminalStatus::Stopped ? QString() : resultLine(r));
    };
    events.note = [](const QString& note) { printError(note); };
    // The run is synchronous, and the finished callback reaches progress only while it lasts, so
    // progress may live on the stack here.
    auto results = run(events);
    // Closed before the stop message, so that message starts on a fresh line instead of mixing
    // with the live line.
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
        // Example: changes plus a reason give "<changes> | <reason>"; a reason alone gives just
        // the reason; no reason gives the changes text.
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
        // Each failed terminal is repeated on standard error after the table, so a log that keeps
        // only standard error still names it.
        if (!isSuccess(r.outcome)) {
            printError(resultLine(r));
            status = kExitFailed;
        }
    }
    if (!reportPath.isEmpty()) {
        // The report is written even when terminals failed, and a failure to write it also makes
        // the exit status 1.
        if (auto problem = writeReport(reportPath, results)) {
            printError(*problem);
            status = kExitFailed;
        }
    }
    return status;
}

int writeCommand(const std::vector<SiteTarget>& targets, const InventorySettings& settings,
                 const std::atomic<bool>& stop) {
    // Filled inside the run callback, because the WriteRun carries notes and the backup path
    // besides the results that withProgress hands back.
    std::variant<WriteRun, QString> outcome = QString();
    withProgress(targets.size(), stop, [&](const EngineEvents& events) {
        outcome = writeTargets(targets, settings.apply, settings.runner, settings.backupPath,
                               QStringLiteral("."), stop, events);
        auto* run = std::get_if<WriteRun>(&outcome);
        // When the backup cannot be created, writeTargets returns a message and no results, so the
        // progress line closes with nothing finished.
        return run ? run->results : std::vector<TerminalResult>{};
    });
    if (const auto* problem = std::get_if<QString>(&outcome)) {
        printError(*problem);
        // The backup problem means nothing was dialled, so this counts as an unusable input rather
        // than a failed terminal.
        return kExitUnusable;
    }
    const WriteRun& run = std::get<WriteRun>(outcome);
    printResultTable(run.results);
    printAll(run.notes);
    // The backup path is printed whatever the outcomes, since it is what a later restore needs.
    printError(QStringLiteral("backup of the values before this run: %1")
                   .arg(QDir::toNativeSeparators(run.backupPath)));
    return finish(run.results, settings.reportPath);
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
    const auto found = discoverAddresses(
        addresses, settings.runner, stop,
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
            // A tool error is always logged, overriding any other line, because the address was
            // never really tried.
            if (d.answer == Answer::ToolError) {
                line = d.address + QStringLiteral(": tool error - ") + d.reason;
            }
            progress.finished(isTerminal, line);
        },
        [](const QString& note) { printError(note); });
    progress.close();

    printOut(tableRow({{QStringLiteral("ADDRESS"), 15},
                       {QStringLiteral("SERIAL NUMBER"), 16},
                       {QStringLiteral("PRODUCT"), 20},
                       {QStringLiteral("FIRMWARE")}}));
    int terminals = 0;
    int untried = 0;
    for (const DiscoveredTerminal& d : found) {
        untried += d.answer == Answer::ToolError ? 1 : 0;
        // Only terminals that answered go in the table; busy ones, tool errors and, when verbose,
        // non-terminals are listed after the summary.
        if (d.answer == Answer::Terminal) {
            ++terminals;
            printOut(tableRow(
                {{d.address, 15}, {d.serialNumber, 16}, {d.productName, 20}, {d.firmwareVersion}}));
        }
    }
    // Example: one terminal among 256 gives "1 terminal found among 256 addresses"; any other
    // count takes the plural.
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
        // QSaveFile replaces outPath only on a successful commit, so a failed write leaves any
        // earlier file at that path as it was.
        QSaveFile file(settings.outPath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(inventoryCsv(inventoryRows(found))) < 0 || !file.commit()) {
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
    // A stop or any untried address gives exit status 1 even though the table and file were
    // written.
    return stop.load() || untried > 0 ? kExitFailed : kExitOk;
}

int planCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    const auto targets = loadTargets(loadInventoryTargets(settings.inputPath), settings);
    if (!targets) {
        return kExitUnusable;
    }
    const auto results = withProgress(targets->size(), stop, [&](const EngineEvents& events) {
        return planTargets(*targets, settings.runner, stop, events);
    });
    bool pending = false;
    bool unread = false;
    for (const TerminalResult& r : results) {
        // The outcome's one name, as on standard error and in the report.
        printOut(resultLine(r));
        if (r.outcome == TerminalStatus::Pending) {
            pending = true;
            for (const OptionChange& c : r.changes) {
                // Each pending change is printed indented under its terminal's line, for example "
                // name: from -> to".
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
    // A terminal that could not be read outweighs pending changes: a run with both exits 1, not 2.
    return unread ? kExitFailed : pending ? kExitChangesPending : kExitOk;
}

int applyCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    const auto targets = loadTargets(loadInventoryTargets(settings.inputPath), settings);
    return targets ? writeCommand(*targets, settings, stop) : kExitUnusable;
}

int restoreCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    const auto targets = loadTargets(
        loadBackupTargets(settings.inputPath, settings.addressesWithoutSerial), settings);
    return targets ? writeCommand(*targets, settings, stop) : kExitUnusable;
}

int restartCommand(const InventorySettings& settings, const std::atomic<bool>& stop) {
    const auto targets = loadTargets(loadInventoryTargets(settings.inputPath), settings);
    if (!targets) {
        return kExitUnusable;
    }
    const auto results = withProgress(targets->size(), stop, [&](const EngineEvents& events) {
        return restartTargets(*targets, settings.apply, settings.runner, stop, events);
    });
    // Restart prints and finishes like the write commands, but no backup is made because nothing
    // is written.
    printResultTable(results);
    return finish(results, settings.reportPath);
}

}  // namespace pairvane::site
