/*
 * Checks what an apply to the mixed-fault lab left behind. The checks read the rows of the JSON
 * report's "terminals" array and compare each row's outcome with the LabTerminal's expected status
 * for the stage. The terminals' state files are snapshotted before a run and compared after it. A
 * caller takes stateSnapshot first, runs the apply, and then uses reportRows, expectOutcomes,
 * doneAddresses and expectWritesOnly with that snapshot.
 */
#include "tests/site_gui_e2e/lab_expectations.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pairvane::testing {

std::vector<QJsonObject> reportRows(const QByteArray& json) {
    std::vector<QJsonObject> rows;
    // Malformed JSON or a missing "terminals" key gives no rows, not a failure; the caller's row
    // checks then fail.
    for (const QJsonValue& row :
         QJsonDocument::fromJson(json).object().value(u"terminals").toArray()) {
        rows.push_back(row.toObject());
    }
    return rows;
}

std::vector<QJsonObject> reportRows(const QString& path) {
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    // An unreadable file is recorded as a failure and then parsed as empty bytes, which yields no
    // rows.
    return reportRows(in.readAll());
}

void expectOutcomes(const MixedFaultLab& lab, const std::vector<QJsonObject>& rows,
                    const QStringList& addresses, RunStage stage) {
    QStringList seen;
    for (const QJsonObject& row : rows) {
        seen.append(row.value(u"address").toString());
    }
    // The comparison is in order, so a reordered, duplicated or missing row fails here even if
    // each row's own checks pass.
    EXPECT_EQ(seen, addresses);
    for (const QJsonObject& row : rows) {
        const QString address = row.value(u"address").toString();
        if (!addresses.contains(address)) {
            continue;
        }
        const LabTerminal& t = lab.terminal(address);
        const auto expected = stage == RunStage::First ? t.firstApply : t.retry;
        // firstApply and retry are optional, and a terminal with no value for this stage was not
        // meant to be in the run.
        ASSERT_TRUE(expected.has_value()) << address.toStdString() << " is not part of the run";
        EXPECT_EQ(row.value(u"outcome").toString(), statusName(*expected))
            << address.toStdString() << ": " << row.value(u"reason").toString().toStdString();
        if (isSuccess(*expected)) {
            EXPECT_EQ(row.value(u"reason").toString(), QString()) << address.toStdString();
        } else {
            // A failure always says why, and the first one names its fault.
            EXPECT_FALSE(row.value(u"reason").toString().isEmpty()) << address.toStdString();
            // Only the first apply must name its fault through reasonHas; a retry's reason only
            // has to be non-empty.
            if (stage == RunStage::First) {
                EXPECT_TRUE(row.value(u"reason").toString().contains(t.reasonHas))
                    << address.toStdString() << ": "
                    << row.value(u"reason").toString().toStdString();
            }
        }
    }
}

std::map<QString, QByteArray> stateSnapshot(const MixedFaultLab& lab) {
    std::map<QString, QByteArray> bytes;
    // Only answering terminals are stored, and expectWritesOnly walks the same list, so
    // before.at() finds every address it asks for.
    for (const QString& address : lab.answering()) {
        bytes[address] = lab.stateBytes(address);
    }
    return bytes;
}

void expectWritesOnly(MixedFaultLab& lab, const QStringList& touched, const QStringList& done,
                      const std::map<QString, QByteArray>& before) {
    for (const QString& address : lab.answering()) {
        if (!touched.contains(address)) {
            EXPECT_EQ(lab.stateBytes(address), before.at(address))
                << address.toStdString() << " was written though it was not part of the run";
            EXPECT_EQ(lab.countIn(address, "WRITE_OPTION"), 0) << address.toStdString();
        }
        if (done.contains(address)) {
            const QJsonObject stored = lab.storedOptions(address);
            const QJsonObject wanted = profileValues(lab.terminal(address).role);
            // Only the profile's keys are compared, so stored options outside the profile may hold
            // anything.
            for (auto it = wanted.begin(); it != wanted.end(); ++it) {
                EXPECT_EQ(stored.value(it.key()), it.value())
                    << address.toStdString() << " " << it.key().toStdString();
            }
        }
        // Checked for every answering terminal, whether or not it was part of the run.
        EXPECT_TRUE(lab.leftEnabled(address)) << address.toStdString() << " was left disabled";
    }
}

QStringList doneAddresses(const std::vector<QJsonObject>& rows) {
    QStringList done;
    for (const QJsonObject& row : rows) {
        if (row.value(u"outcome").toString() == statusName(TerminalStatus::Done)) {
            done.append(row.value(u"address").toString());
        }
    }
    return done;
}

}  // namespace pairvane::testing
