#pragma once

// What an apply to the mixed lab must leave behind, checked the same way whoever ran it: the
// report's rows, the terminals' state files and their enable state.

#include "tests/site_gui_e2e/mixed_fault_lab.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

namespace pairvane::testing {

// The rows of a JSON report, in its order.
std::vector<QJsonObject> reportRows(const QString& path);
std::vector<QJsonObject> reportRows(const QByteArray& json);

enum class RunStage { First, Retry };

// Each row's outcome is the table's for `stage`, the first apply's reason names its fault; the
// rows are exactly `addresses`, in that order.
void expectOutcomes(const MixedFaultLab& lab, const std::vector<QJsonObject>& rows,
                    const QStringList& addresses, RunStage stage);

// Every lab terminal's state file bytes, by address.
std::map<QString, QByteArray> stateSnapshot(const MixedFaultLab& lab);

// The lab terminals outside `touched` still hold the bytes of `before`, those in `done` hold their
// role's profile, and every terminal was left enabled.
void expectWritesOnly(MixedFaultLab& lab, const QStringList& touched, const QStringList& done,
                      const std::map<QString, QByteArray>& before);

// The addresses of the rows whose outcome is done.
QStringList doneAddresses(const std::vector<QJsonObject>& rows);

}  // namespace pairvane::testing
