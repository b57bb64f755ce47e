#pragma once

// The run's report, one row per terminal: address, serial number, outcome, what was written
// (old -> new) and the reason. JSON or CSV by the file's extension; in CSV every text that came
// from a terminal is neutralised so no spreadsheet runs it as a formula.

#include "configuration/terminal_result.h"

#include <QString>

#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pairvane::site {

QByteArray reportJson(const std::vector<TerminalResult>& results);
QByteArray reportCsv(const std::vector<TerminalResult>& results);

// Writes the report as the file's extension says (.json or .csv); the problem otherwise.
std::optional<QString> writeReport(const QString& path, const std::vector<TerminalResult>& results);

// The addresses whose outcome in an earlier report was neither done nor unchanged.
std::variant<std::set<QString>, QString> failedAddresses(const QString& reportPath);

// True when the report path names a format this tool writes.
bool isReportPath(const QString& path);

}  // namespace pairvane::site
