// The link breaking at every request of a connect and of an update, and going silent at a few:
// whatever happens, the window neither crashes nor waits past its time limits, the cursor ends
// restored, a box tells the installer what happened, and the terminal is not left disabled.

#include "emulator/faults.h"
#include "tests/e2e/window_on_emulator.h"

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace pairvane::testing {
namespace {

using protocol::Command;

enum class During { Connect, Update };

struct FaultRow {
    std::string name;
    During during;
    emulator::Faults faults;
    bool linkOpens;   // false: the connect itself fails plainly
    qint64 atMostMs;  // the click may take this long at the most
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

emulator::CountedFault at(Command command, int occurrence) {
    return {command, occurrence};
}

FaultRow dropRow(std::string name, During during, Command command, int occurrence) {
    emulator::Faults faults;
    faults.dropAt.push_back(at(command, occurrence));
    const bool linkOpens = !(command == Command::Hello);
    return {"Drop" + name + std::to_string(occurrence), during, faults, linkOpens, 1500};
}

FaultRow stallRow(std::string name, During during, Command command, int occurrence,
                  qint64 atMostMs) {
    emulator::Faults faults;
    faults.stallAt.push_back(at(command, occurrence));
    const bool linkOpens = !(command == Command::Hello);
    return {"Stall" + name + std::to_string(occurrence), during, faults, linkOpens, atMostMs};
}

std::vector<FaultRow> faultRows() {
    std::vector<FaultRow> rows;
    // Connect and report: HELLO, five identity reads, ten option reads.
    rows.push_back(dropRow("Hello", During::Connect, Command::Hello, 1));
    for (int i = 1; i <= 5; ++i) {
        rows.push_back(dropRow("ReadInfo", During::Connect, Command::ReadInfo, i));
    }
    for (int i = 1; i <= 10; ++i) {
        rows.push_back(dropRow("ReadOption", During::Connect, Command::ReadOption, i));
    }
    // Update: disable, eleven writes, enable.
    rows.push_back(dropRow("SetEnabled", During::Update, Command::SetEnabled, 1));
    for (int i = 1; i <= 11; ++i) {
        rows.push_back(dropRow("WriteOption", During::Update, Command::WriteOption, i));
    }
    rows.push_back(dropRow("SetEnabled", During::Update, Command::SetEnabled, 2));
    // Silence: 3 s for connect and greeting, 5 s for any other reply, plus scheduling slack.
    rows.push_back(stallRow("Hello", During::Connect, Command::Hello, 1, 3800));
    rows.push_back(stallRow("ReadInfo", During::Connect, Command::ReadInfo, 4, 5800));
    rows.push_back(stallRow("ReadOption", During::Connect, Command::ReadOption, 10, 5800));
    rows.push_back(stallRow("WriteOption", During::Update, Command::WriteOption, 6, 5800));
    rows.push_back(stallRow("SetEnabled", During::Update, Command::SetEnabled, 1, 5800));
    return rows;
}

class FaultMatrix : public WindowOnEmulator, public ::testing::WithParamInterface<FaultRow> {
protected:
    // Each row has its own loopback address, so rows may run side by side on port 4370.
    static QString addressFor(const std::string& rowName) {
        const std::vector<FaultRow> rows = faultRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name == rowName) {
                return reservedAddress(1, static_cast<int>(i) + 1);
            }
        }
        return {};
    }
};

TEST_P(FaultMatrix, InstallerIsToldAndNothingIsLeftHanging) {
    const FaultRow& row = GetParam();
    const QString address = addressFor(row.name);
    ASSERT_TRUE(startEmulator(address, emulator::faultArguments(row.faults)));
    enterAddress(address);
    if (row.during == During::Update) {
        click();
        ASSERT_EQ(caption(), QStringLiteral("Update"));
        ASSERT_TRUE(boxes_->shown.empty());
    }

    QElapsedTimer timer;
    timer.start();
    click();
    const qint64 elapsed = timer.elapsed();

    EXPECT_LE(elapsed, row.atMostMs);
    ASSERT_FALSE(boxes_->shown.empty());
    const ShownBox& box = boxes_->shown.back();
    EXPECT_EQ(box.icon, MessageIcon::Error);
    if (row.linkOpens) {
        // The standard report of an error raised by the link: the address and what happened.
        EXPECT_EQ(box.caption, QStringLiteral("Tallygate - Pairvane"));
        EXPECT_TRUE(box.text.contains(address)) << box.text.toStdString();
    } else {
        EXPECT_EQ(box.caption, QStringLiteral("Error"));
        EXPECT_EQ(box.text, QStringLiteral("Unable to connect to ") + address);
    }
    // No link is left behind, so the button offers a new connect rather than an update of nothing.
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
    if (!cursor_->changes.isEmpty()) {
        EXPECT_EQ(cursor_->changes.last(), QStringLiteral("restore"));
    }

    // The terminal is never left disabled: once the link is gone it enables itself again.
    QString log = emulatorLogOnce(QStringLiteral("connection ended"));
    ASSERT_TRUE(log.contains(QStringLiteral("connection ended"))) << log.toStdString();
    const qsizetype disabled = log.lastIndexOf(QStringLiteral("terminal disabled"));
    if (disabled >= 0) {
        log = emulatorLogOnce(QStringLiteral("terminal enabled"), disabled);
        EXPECT_GT(log.indexOf(QStringLiteral("terminal enabled"), disabled), disabled)
            << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(faultRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pairvane::testing
