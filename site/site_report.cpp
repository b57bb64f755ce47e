/*
 * Turns a run's results into a report file and reads an earlier report back to find the addresses
 * that failed. writeReport picks JSON or CSV by the file's extension and writes through QSaveFile.
 * failedAddresses accepts either format and turns each row's outcome text back into a status with
 * statusNamed. It collects the addresses whose status isSuccess rejects. One row with an unknown
 * outcome makes the whole report an error rather than giving a partial set.
 */
#include "site/site_report.h"

#include "site/csv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace pairvane::site {

namespace {

bool isCsv(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

bool isJson(const QString& path) {
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

// The column order must match the fields reportCsv writes, since failedAddresses reads the address
// at index 0 and the outcome at index 2.
const QStringList kCsvHeader{QStringLiteral("address"), QStringLiteral("serial_number"),
                             QStringLiteral("outcome"), QStringLiteral("written"),
                             QStringLiteral("reason")};

}  // namespace

bool isReportPath(const QString& path) {
    return isCsv(path) || isJson(path);
}

// Each result becomes one object in the "terminals" array, its changes an array of option/old/new
// objects; failedAddresses accepts JSON only when that array is present.
QByteArray reportJson(const std::vector<TerminalResult>& results) {
    QJsonArray rows;
    for (const TerminalResult& result : results) {
        QJsonArray written;
        for (const OptionChange& change : result.changes) {
            written.append(QJsonObject{{QStringLiteral("option"), change.name},
                                       {QStringLiteral("old"), change.from},
                                       {QStringLiteral("new"), change.to}});
        }
        rows.append(QJsonObject{{QStringLiteral("address"), result.address},
                                {QStringLiteral("serialNumber"), result.serialNumber},
                                {QStringLiteral("outcome"), statusName(result.outcome)},
                                {QStringLiteral("written"), written},
                                {QStringLiteral("reason"), result.reason}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("terminals"), rows}}).toJson();
}

QByteArray reportCsv(const std::vector<TerminalResult>& results) {
    QString text = csvLine(kCsvHeader);
    for (const TerminalResult& result : results) {
        // Serial number, changes text and reason pass through neutralisedCell; the address and the
        // statusName text are written as they are.
        text += csvLine({result.address, neutralisedCell(result.serialNumber),
                         statusName(result.outcome), neutralisedCell(changesText(result.changes)),
                         neutralisedCell(result.reason)});
    }
    return text.toUtf8();
}

std::optional<QString> writeReport(const QString& path,
                                   const std::vector<TerminalResult>& results) {
    if (!isReportPath(path)) {
        return QStringLiteral("report %1: the name must end in .json or .csv").arg(path);
    }
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed run
    // leaves any earlier report there untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("report %1: %2").arg(path, file.errorString());
    }
    // The write's result is not checked here; QSaveFile remembers a failed write and commit then
    // fails, which is reported below.
    file.write(isCsv(path) ? reportCsv(results) : reportJson(results));
    if (!file.commit()) {
        return QStringLiteral("report %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

std::variant<std::set<QString>, QString> failedAddresses(const QString& reportPath) {
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("report %1: %2").arg(reportPath, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    std::set<QString> failed;
    // False for an outcome statusNamed does not know; a known outcome adds the address only when
    // isSuccess rejects it.
    const auto take = [&](const QString& address, const QString& outcome) -> bool {
        const auto known = statusNamed(outcome);
        if (!known) {
            return false;
        }
        if (!isSuccess(*known)) {
            failed.insert(address);
        }
        return true;
    };
    if (isCsv(reportPath)) {
        auto records = readCsv(QString::fromUtf8(bytes));
        if (auto* error = std::get_if<QString>(&records)) {
            return QStringLiteral("report %1: %2").arg(reportPath, *error);
        }
        const auto& rows = std::get<std::vector<CsvRecord>>(records);
        // Starts at 1 to skip the header row, which is not checked; each later row needs at least
        // three fields, and errors cite the row's own line number.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const QStringList& f = rows[i].fields;
            if (f.size() < 3 || !take(f[0], f[2])) {
                return QStringLiteral("report %1: line %2 is not a report row")
                    .arg(reportPath, QString::number(rows[i].line));
            }
        }
        return failed;
    }
    // Bytes that are not valid JSON give a null document whose object() is empty, so they end in
    // the "not a report" error.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.object().value(QStringLiteral("terminals")).isArray()) {
        return QStringLiteral("report %1: not a report of this tool").arg(reportPath);
    }
    for (const QJsonValue& row : document.object().value(QStringLiteral("terminals")).toArray()) {
        const QJsonObject object = row.toObject();
        if (!take(object.value(QStringLiteral("address")).toString(),
                  object.value(QStringLiteral("outcome")).toString())) {
            return QStringLiteral("report %1: a row without a known outcome").arg(reportPath);
        }
    }
    // May be empty when every row succeeded; keepOnlyFailed treats that as nothing to rerun.
    return failed;
}

}  // namespace pairvane::site
