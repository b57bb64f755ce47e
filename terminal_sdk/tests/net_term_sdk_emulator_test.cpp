// The network link against the real terminal emulator on loopback: every operation end to end, the
// terminal's refusals as plain failures, and the emulator's injected faults as raised errors.

#include "terminal_sdk/net_term_sdk.h"
#include "tests/support/emulator_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pairvane {
namespace {

using testing::EmulatorProcess;

// Fixture with one emulator process and one link. start must run before open, because open
// connects to the address and port that the emulator reports.
class OnEmulator : public ::testing::Test {
protected:
    void start(const QStringList& flags = {}) {
        // Port 0 lets the system pick a free port, which emulator_.port() reports afterwards.
        ASSERT_TRUE(emulator_.start(QStringLiteral("127.0.0.1:0"), flags))
            << emulator_.errorText().toStdString();
    }
    void open(TNetTermSdk& sdk) {
        ASSERT_EQ(sdk.OpenNetworkLink(emulator_.address(), emulator_.port()), kComTrue)
            << sdk.lastFailure().toStdString();
    }
    QString failure() const { return sdk_.lastFailure(); }

    EmulatorProcess emulator_;
    TNetTermSdk sdk_;
};

// Gives an empty object when the state file cannot be opened or has no identity object. The caller
// rejects that with ASSERT_FALSE(isEmpty()).
QJsonObject storedIdentity(const QString& stateFile) {
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QLatin1String("identity"))
        .toObject();
}

TEST_F(OnEmulator, EveryOperationSucceedsAndARestartEndsTheLink) {
    // A restart that takes two seconds gives the test a window in which connections are refused,
    // before the emulator listens again.
    start({QStringLiteral("--restart-seconds"), QStringLiteral("2")});
    open(sdk_);

    // What the terminal stores about itself is what the link reads.
    const QJsonObject identity = storedIdentity(emulator_.stateFile());
    ASSERT_FALSE(identity.isEmpty());
    // Each identity read is compared with the field of the same name that the emulator stored in
    // its state file.
    QString text;
    ASSERT_EQ(sdk_.ReadFirmwareVersion(1, text), kComTrue) << failure().toStdString();
    EXPECT_EQ(text, identity.value(QLatin1String("firmwareVersion")).toString());
    ASSERT_EQ(sdk_.ReadProductName(0, text), kComTrue) << failure().toStdString();
    EXPECT_EQ(text, identity.value(QLatin1String("productName")).toString());
    ASSERT_EQ(sdk_.ReadVendor(text), kComTrue) << failure().toStdString();
    EXPECT_EQ(text, identity.value(QLatin1String("vendor")).toString());
    ASSERT_EQ(sdk_.ReadSerialNumber(1, text), kComTrue) << failure().toStdString();
    EXPECT_EQ(text, identity.value(QLatin1String("serialNumber")).toString());
    ASSERT_EQ(sdk_.ReadSdkVersion(text), kComTrue) << failure().toStdString();
    EXPECT_EQ(text, identity.value(QLatin1String("sdkVersion")).toString());

    EXPECT_EQ(sdk_.SetTerminalEnabled(1, kComFalse), kComTrue) << failure().toStdString();
    // WiegandID is written once here and read back twice: once now and once after the restart.
    // That shows the value survives the restart.
    EXPECT_EQ(sdk_.WriteOption(1, QStringLiteral("WiegandID"), QStringLiteral("4711")), kComTrue)
        << failure().toStdString();
    QString value;
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComTrue)
        << failure().toStdString();
    EXPECT_EQ(value, QStringLiteral("4711"));
    EXPECT_EQ(sdk_.SetTerminalEnabled(0, kComTrue), kComTrue) << failure().toStdString();

    ASSERT_EQ(sdk_.RestartTerminal(1), kComTrue) << failure().toStdString();
    // A successful restart closes the link on the client side. The following ReadOption then fails
    // plainly instead of raising.
    EXPECT_FALSE(sdk_.isLinkOpen());
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComFalse);

    // While it restarts the terminal refuses connections: a plain failure, and a quick one.
    QElapsedTimer clock;
    clock.start();
    // Reconnecting during the restart must return kComFalse within a second, without hanging or
    // throwing.
    EXPECT_EQ(sdk_.OpenNetworkLink(emulator_.address(), emulator_.port()), kComFalse);
    EXPECT_LT(clock.elapsed(), 1000);

    // Blocks until the emulator accepts connections again. Only then is open expected to succeed.
    ASSERT_TRUE(emulator_.waitUntilListening());
    open(sdk_);
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComTrue)
        << failure().toStdString();
    EXPECT_EQ(value, QStringLiteral("4711"));
    sdk_.CloseLink();
    EXPECT_FALSE(sdk_.isLinkOpen());
}

TEST_F(OnEmulator, RefusalsAreOrdinaryFailuresThatKeepTheLink) {
    // The emulator refuses writes to Encryption, hides the option WiegandFmt and hides info item
    // 3. Info item 3 is the one that ReadVendor asks for.
    start({QStringLiteral("--reject-write"), QStringLiteral("Encryption"),
           QStringLiteral("--missing-option"), QStringLiteral("WiegandFmt"),
           QStringLiteral("--missing-info"), QStringLiteral("3")});
    open(sdk_);
    QString before;
    // Taken before the refusals and compared at the end, to show that the refused write of 7
    // stored nothing.
    ASSERT_EQ(sdk_.ReadOption(1, QStringLiteral("~ACWiegand"), before), kComTrue)
        << failure().toStdString();

    struct Case {
        const char* name;
        std::function<ComBool()> call;
        const char* status;
    };
    QString text;
    // Each case pairs a call with the status word that lastFailure must start with.
    const Case cases[] = {
        {"unknown option", [&] { return sdk_.ReadOption(1, QStringLiteral("NoSuchOption"), text); },
         "NOT_FOUND"},
        {"unknown option written",
         [&] { return sdk_.WriteOption(1, QStringLiteral("NoSuchOption"), QStringLiteral("1")); },
         "NOT_FOUND"},
        {"value out of its range",
         [&] { return sdk_.WriteOption(1, QStringLiteral("~ACWiegand"), QStringLiteral("7")); },
         "REJECTED"},
        {"write refused by the terminal",
         [&] { return sdk_.WriteOption(1, QStringLiteral("Encryption"), QStringLiteral("1")); },
         "REJECTED"},
        {"option the terminal hides",
         [&] { return sdk_.ReadOption(1, QStringLiteral("WiegandFmt"), text); }, "NOT_FOUND"},
        {"info item the terminal hides", [&] { return sdk_.ReadVendor(text); }, "NOT_FOUND"},
        {"another terminal's number", [&] { return sdk_.ReadFirmwareVersion(9, text); },
         "WRONG_TERMINAL"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this pass with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), kComFalse);
        // The terminal's answer first, as the installer reads it after an option's name.
        EXPECT_TRUE(failure().startsWith(QString::fromLatin1(c.status))) << failure().toStdString();
        // A refusal keeps the link open. The broken connections further down raise an error and
        // close it.
        EXPECT_TRUE(sdk_.isLinkOpen());
    }
    QString after;
    ASSERT_EQ(sdk_.ReadOption(1, QStringLiteral("~ACWiegand"), after), kComTrue)
        << failure().toStdString();
    EXPECT_EQ(after, before) << "a rejected value must not be stored";
}

// Only one client may be linked at a time. The second is told BUSY and succeeds only after the
// first calls CloseLink.
TEST_F(OnEmulator, ASecondClientGetsBusyUntilTheFirstCloses) {
    start();
    open(sdk_);
    TNetTermSdk second;
    EXPECT_EQ(second.OpenNetworkLink(emulator_.address(), emulator_.port()), kComFalse);
    EXPECT_TRUE(second.lastFailure().contains(QStringLiteral("BUSY")))
        << second.lastFailure().toStdString();
    QString text;
    EXPECT_EQ(sdk_.ReadVendor(text), kComTrue) << "the first link is untouched";
    sdk_.CloseLink();
    open(second);
}

TEST_F(OnEmulator, ATerminalThatAlwaysSaysBusyCannotBeLinked) {
    // With --busy every HELLO is answered BUSY. The failure wraps that status in a sentence for
    // the user.
    start({QStringLiteral("--busy")});
    EXPECT_EQ(sdk_.OpenNetworkLink(emulator_.address(), emulator_.port()), kComFalse);
    EXPECT_TRUE(
        failure().startsWith(QStringLiteral("The terminal is linked to another program (BUSY")))
        << failure().toStdString();
    EXPECT_FALSE(sdk_.isLinkOpen());
}

TEST_F(OnEmulator, AConnectionDroppedMidRequestIsRaisedAndALaterLinkWorks) {
    // The connection is dropped at the second READ_OPTION. The first read succeeds and the second
    // raises.
    start({QStringLiteral("--drop-at"), QStringLiteral("READ_OPTION:2")});
    open(sdk_);
    QString value;
    ASSERT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComTrue)
        << failure().toStdString();
    try {
        sdk_.ReadOption(1, QStringLiteral("WiegandID"), value);
        FAIL() << "no error raised";
    } catch (const TTermSdkError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what())
                        .startsWith(QStringLiteral(
                            "Terminal 127.0.0.1: the connection broke during READ_OPTION")))
            << error.what();
    }
    EXPECT_FALSE(sdk_.isLinkOpen());
    // After the raise the link is closed, so operations fail plainly until a new open succeeds.
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComFalse);
    open(sdk_);
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("WiegandID"), value), kComTrue)
        << failure().toStdString();
}

TEST_F(OnEmulator, ARequestNeverAnsweredIsRaisedAfterFiveSeconds) {
    // The first READ_INFO gets no reply at all, so the link has to give up on its own after five
    // seconds.
    start({QStringLiteral("--stall-at"), QStringLiteral("READ_INFO:1")});
    open(sdk_);
    QString text;
    QElapsedTimer clock;
    clock.start();
    // The inner catch checks the exact message and rethrows, so EXPECT_THROW still sees the
    // TTermSdkError.
    EXPECT_THROW(
        {
            try {
                sdk_.ReadSerialNumber(1, text);
            } catch (const TTermSdkError& error) {
                EXPECT_STREQ(error.what(),
                             "Terminal 127.0.0.1: no reply to READ_INFO within 5 seconds; the "
                             "link is closed.");
                throw;
            }
        },
        TTermSdkError);
    // The lower bound shows the link waited close to the full five seconds before raising.
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_FALSE(sdk_.isLinkOpen());
}

}  // namespace
}  // namespace pairvane
