/*
 * Builds a fixture for end-to-end window tests: a real main window on the network SDK, with
 * recording message boxes and cursor, and a clock that reads now_. Tests start the emulator, type
 * an address and click. They then read the results from the window's widgets, the emulator's log
 * and its JSON state file. The widgets are found by object name ("edtIP", "btnUpdate",
 * "rbtnSalve", "Memo1"), so renaming one in the form breaks these helpers.
 */
#include "tests/e2e/window_on_emulator.h"

#include "app/ip_address_edit.h"
#include "app/tests/click_and_wait.h"
#include "terminal_sdk/net_term_sdk.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QThread>

namespace pairvane::testing {

WindowOnEmulator::WindowOnEmulator() {
    auto boxes = std::make_unique<TRecordingMessageBoxes>();
    auto cursor = std::make_unique<TRecordingCursor>();
    // The raw pointers are taken before ownership moves into the window, so boxes_ and cursor_ are
    // only usable while window_ lives and must not be read after window_ is reset.
    boxes_ = boxes.get();
    cursor_ = cursor.get();
    // The lambda captures this and returns now_, so the window's time moves only when a test adds
    // to now_.
    window_ = std::make_unique<TfrmMain>(std::make_unique<TNetTermSdk>(), std::move(boxes),
                                         std::move(cursor), [this] { return now_; });
    window_->show();
}

::testing::AssertionResult WindowOnEmulator::startEmulator(const QString& address,
                                                           const QStringList& extraArgs) {
    // The port is fixed because the window always dials 4370, and only the host part differs from
    // test to test.
    if (emulator_.start(address + QStringLiteral(":4370"), extraArgs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no emulator on " << address.toStdString()
                                         << ":4370: " << emulator_.errorText().toStdString();
}

void WindowOnEmulator::enterAddress(const QString& address) const {
    auto* edit = window_->findChild<TIpAddressEdit*>(QStringLiteral("edtIP"));
    ASSERT_NE(edit, nullptr);
    edit->setText(address);
    // Catches an entry that rejects or reformats the text, which would make the test dial some
    // other address.
    ASSERT_EQ(edit->text(), address);
}

void WindowOnEmulator::click() {
    auto* button = window_->findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    ASSERT_NE(button, nullptr);
    // Moving the clock on by one double-click interval makes this click a deliberate one and not
    // the second half of a double-click.
    now_ += doubleClickInterval();
    ASSERT_TRUE(clickAndWait(*window_, *button)) << "the click's action did not end in time";
}

void WindowOnEmulator::chooseSlave() const {
    auto* slave = window_->findChild<QRadioButton*>(QStringLiteral("rbtnSalve"));
    ASSERT_NE(slave, nullptr);
    QTest::mouseClick(slave, Qt::LeftButton);
    // Fails the test if the click was ignored, as it is while an action runs.
    ASSERT_TRUE(slave->isChecked());
}

QPushButton* WindowOnEmulator::button() const {
    return window_->findChild<QPushButton*>(QStringLiteral("btnUpdate"));
}

bool WindowOnEmulator::waitForAction(int limitMs) const {
    const QDeadlineTimer deadline(limitMs);
    // Events are pumped in 10 ms slices so the link's replies can arrive. The result is false if
    // the action is still running when limitMs runs out.
    while (window_->actionRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !window_->actionRunning();
}

QStringList WindowOnEmulator::changesAsked() {
    QStringList asked;
    for (const QString& line : emulator_.log().split(u'\n')) {
        // A line is appended once for each command name it contains, so a line naming two of them
        // shows up twice.
        for (const char* command : {"SET_ENABLED", "WRITE_OPTION", "RESTART"}) {
            if (line.contains(QLatin1String(command))) {
                asked.append(line);
            }
        }
    }
    return asked;
}

QString WindowOnEmulator::caption() const {
    return window_->findChild<QPushButton*>(QStringLiteral("btnUpdate"))->text();
}

QStringList WindowOnEmulator::logLines() const {
    const QString text =
        window_->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
    // QString::split on an empty text would give one empty line, so an empty memo is mapped to an
    // empty list.
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

QJsonObject WindowOnEmulator::storedState() const {
    QFile file(emulator_.stateFile());
    // EXPECT rather than ASSERT lets the function still return a value; a missing or unparsable
    // file gives an empty object.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << emulator_.stateFile().toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

QString WindowOnEmulator::emulatorLogOnce(const QString& text, qsizetype from) {
    const QDeadlineTimer deadline(5000);
    QString log = emulator_.log();
    // The GUI thread sleeps here, so the window handles no events while waiting. Starting at
    // `from` lets a caller skip text that an earlier step already matched.
    while (log.indexOf(text, from) < 0 && !deadline.hasExpired()) {
        QThread::msleep(10);  // the log is a file the emulator appends to
        log = emulator_.log();
    }
    return log;
}

QStringList WindowOnEmulator::reportFor(const QJsonObject& state) {
    const QJsonObject identity = state.value(u"identity").toObject();
    const QJsonObject options = state.value(u"options").toObject();
    QStringList lines{
        QStringLiteral("Firmware Version: ") + identity.value(u"firmwareVersion").toString(),
        QStringLiteral("Product Name: ") + identity.value(u"productName").toString(),
        QStringLiteral("Manufacturer: ") + identity.value(u"vendor").toString(),
        QStringLiteral("Serial Numner: ") + identity.value(u"serialNumber").toString(),
        QStringLiteral("SDK Version: ") + identity.value(u"sdkVersion").toString(),
    };
    for (const char* name :
         {"ExtWiegandInFmt", "WiegandFmt", "~ExtWGInFunOn", "ExtWGInPulseWidth", "WGPulseInterval",
          "ExtWGInBitsCount", "~APBFO", "AntiPassbackOn", "~ACWiegand", "WiegandID"}) {
        const QString option = QString::fromLatin1(name);
        QString label = option;
        // The "~" names are looked up in full but shown without the tilde: "~APBFO" reads
        // options["~APBFO"] and gives "APBFO: <value>". Five identity lines plus ten options make
        // 15 lines.
        if (label.startsWith(u'~')) {
            label.remove(0, 1);
        }
        lines.append(label + QStringLiteral(": ") + options.value(option).toString());
    }
    return lines;
}

}  // namespace pairvane::testing
