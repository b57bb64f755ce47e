/*
 * Reads a run's JSON report and the terminals' state files into hashes, then holds the run to
 * them. readReport and readSiteState build the inputs. checkCompletedRun replays each report row's
 * writes onto the state before the run and compares that result with the state after it; for rows
 * done or unchanged, it also compares the meant values. checkKilledRun only asks that each option
 * holds its old value or its meant one. Both checks walk the state before the run, so an option or
 * terminal that appears only afterwards is never compared, and options listed in `ignored` for a
 * terminal are skipped.
 */
#include "tests/soak/site_soak_checks.h"

#include "site/backup_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pairvane::testing::soak {
namespace {

// Quotes a present value and writes (none) for an absent one, so a message tells a missing option
// from one holding empty text.
QString shown(const std::optional<QString>& value) {
    return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("(none)");
}

// Absent when either the terminal or the option is missing: a terminal whose state file could not
// be read gives absent for every option.
std::optional<QString> valueIn(const SiteState& state, const QString& address,
                               const QString& option) {
    const auto terminal = state.constFind(address);
    if (terminal == state.constEnd()) {
        return std::nullopt;
    }
    const auto value = terminal->constFind(option);
    return value == terminal->constEnd() ? std::nullopt : std::optional<QString>(*value);
}

}  // namespace

// `problem` is written without a null check, so callers must pass one. A report with an empty
// terminals array gives an empty vector, not a failure.
std::optional<std::vector<ReportRow>> readReport(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON without a top-level terminals key is refused as well; in that case the parse
    // error text reports no error.
    if (error.error != QJsonParseError::NoError || !document.object().contains(u"terminals")) {
        *problem = QStringLiteral("%1: not a report: %2").arg(path, error.errorString());
        return std::nullopt;
    }
    std::vector<ReportRow> rows;
    for (const QJsonValue& value : document.object().value(u"terminals").toArray()) {
        const QJsonObject object = value.toObject();
        // Missing or non-string fields become empty strings through toString rather than failing
        // the read.
        ReportRow row{object.value(u"address").toString(), object.value(u"outcome").toString(), {}};
        for (const QJsonValue& write : object.value(u"written").toArray()) {
            const QJsonObject entry = write.toObject();
            row.written.push_back({entry.value(u"option").toString(),
                                   entry.value(u"old").toString(), entry.value(u"new").toString()});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

SiteState readSiteState(const QString& stateDir, const QStringList& addresses,
                        QStringList* problems) {
    SiteState state;
    for (const QString& address : addresses) {
        QFile file(QDir(stateDir).filePath(QStringLiteral("terminal-%1.json").arg(address)));
        if (!file.open(QIODevice::ReadOnly)) {
            problems->append(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
            continue;
        }
        // Text that is not JSON, or has no options object, yields an empty object, so it is
        // reported as "no options" below.
        const QJsonObject options =
            QJsonDocument::fromJson(file.readAll()).object().value(u"options").toObject();
        if (options.isEmpty()) {
            problems->append(QStringLiteral("%1: no options").arg(file.fileName()));
            continue;
        }
        Options values;
        for (auto it = options.begin(); it != options.end(); ++it) {
            // A non-string option value becomes empty text.
            values.insert(it.key(), it.value().toString());
        }
        // A terminal with a problem is left out of the state, so later lookups see all its options
        // as absent.
        state.insert(address, values);
    }
    return state;
}

QStringList checkCompletedRun(const SiteState& before, const SiteState& after,
                              const std::vector<ReportRow>& rows, const SiteState& meant,
                              const QHash<QString, QStringList>& ignored) {
    QStringList problems;
    // Pointers into `rows`, valid while it lives; for a duplicate address the later row replaces
    // the earlier one.
    QHash<QString, const ReportRow*> rowOf;
    for (const ReportRow& row : rows) {
        rowOf.insert(row.address, &row);
    }
    for (auto terminal = before.begin(); terminal != before.end(); ++terminal) {
        const QString& address = terminal.key();
        const QStringList skip = ignored.value(address);
        const ReportRow* row = rowOf.value(address, nullptr);
        // What the report says the terminal holds now: its old state and the writes on top.
        Options expected = terminal.value();
        if (row != nullptr) {
            for (const WrittenOption& write : row->written) {
                if (skip.contains(write.option)) {
                    continue;
                }
                const auto old = terminal->constFind(write.option);
                // Each acknowledged write must name the value the terminal really held before the
                // run, e.g. before Foo="0" and the row says 0→1.
                if (old == terminal->constEnd() || *old != write.oldValue) {
                    problems.append(
                        QStringLiteral("%1 (%2): the report's old value of %3 is \"%4\", the "
                                       "terminal held %5")
                            .arg(address, row->outcome, write.option, write.oldValue,
                                 shown(old == terminal->constEnd() ? std::nullopt
                                                                   : std::optional(*old))));
                }
                // Applied even when the old value disagreed, so one wrong old value does not also
                // raise a second, derived mismatch below.
                expected.insert(write.option, write.newValue);
            }
        }
        // Only these outcomes promise the meant values; any other outcome or a missing row is held
        // to the replayed writes alone.
        const bool settled =
            row != nullptr && (row->outcome == u"done" || row->outcome == u"unchanged");
        for (auto option = terminal->begin(); option != terminal->end(); ++option) {
            if (skip.contains(option.key())) {
                continue;
            }
            const auto now = valueIn(after, address, option.key());
            // `expected` starts as a copy of the terminal's state, so it has every option iterated
            // here. For example, with Foo 0→1 written, the state after must hold "1"; "0" or an
            // absent option is a problem.
            if (now != expected.value(option.key())) {
                problems.append(
                    QStringLiteral("%1 (%2): %3 holds %4, the report says \"%5\" (it held \"%6\")")
                        .arg(address, row ? row->outcome : QStringLiteral("no row"), option.key(),
                             shown(now), expected.value(option.key()), option.value()));
            }
            const auto wanted = valueIn(meant, address, option.key());
            // Only options that `meant` names are compared, and only for settled rows.
            if (settled && wanted && now != wanted) {
                problems.append(QStringLiteral("%1 (%2): %3 holds %4, the run meant \"%5\"")
                                    .arg(address, row->outcome, option.key(), shown(now), *wanted));
            }
        }
    }
    for (const ReportRow& row : rows) {
        // A row whose address had no state before the run is a problem, since no option loop
        // covered it.
        if (!before.contains(row.address)) {
            problems.append(
                QStringLiteral("%1: a report row for no terminal of the lab").arg(row.address));
        }
    }
    return problems;
}

// Allows a partial run: each option may hold its old value or its meant value. For example, old
// "0" and meant "1" pass, but "2" is reported.
QStringList checkKilledRun(const SiteState& before, const SiteState& after, const SiteState& meant,
                           const QHash<QString, QStringList>& ignored) {
    QStringList problems;
    for (auto terminal = before.begin(); terminal != before.end(); ++terminal) {
        const QStringList skip = ignored.value(terminal.key());
        for (auto option = terminal->begin(); option != terminal->end(); ++option) {
            if (skip.contains(option.key())) {
                continue;
            }
            const auto now = valueIn(after, terminal.key(), option.key());
            const auto wanted = valueIn(meant, terminal.key(), option.key());
            if (now != option.value() && now != wanted) {
                problems.append(
                    QStringLiteral("%1: %2 holds %3, neither its old \"%4\" nor the meant %5")
                        .arg(terminal.key(), option.key(), shown(now), option.value(),
                             shown(wanted)));
            }
        }
    }
    return problems;
}

int completeBackupEntries(const QString& path) {
    // The tool's own reader: what it can restore is what counts.
    const auto read = site::readBackup(path);
    // Zero when the read gives anything but BackupContents, such as a file that cannot be read.
    const auto* contents = std::get_if<site::BackupContents>(&read);
    return contents != nullptr ? static_cast<int>(contents->entries.size()) : 0;
}

}  // namespace pairvane::testing::soak
