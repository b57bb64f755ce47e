/*
 * Checks how the emulator's command line becomes settings or a refusal. Each case builds a
 * QCommandLineParser with addEmulatorOptions(), parses a program name plus the test's arguments,
 * and passes the parser to settingsFromParser(). A parse error comes back as the parser's error
 * text, so unknown flags and bad values both reach the tests as a QString. Listen texts are also
 * checked alone through parseListenAddress(). Fault settings are checked as a round trip through
 * faultArguments() and through Faults::actionFor().
 */
#include "emulator/command_line.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

namespace pairvane::emulator {
namespace {

// QCommandLineParser treats the first element as the program's name and skips it, so without this
// first element the test's first argument would be lost.
std::variant<EmulatorSettings, QString> settingsFor(const QStringList& args) {
    QCommandLineParser parser;
    addEmulatorOptions(parser);
    if (!parser.parse(QStringList{QStringLiteral("pairvane-emulator")} + args)) {
        return parser.errorText();
    }
    return settingsFromParser(parser);
}

// The same for arguments written in the test as plain ASCII.
std::variant<EmulatorSettings, QString> settingsFor(const std::vector<const char*>& args) {
    QStringList list;
    for (const char* arg : args) {
        list << QString::fromLatin1(arg);
    }
    return settingsFor(list);
}

// Lets a test pass a braced list of literals, as ReadsEveryValue does; it only forwards to the
// vector overload.
std::variant<EmulatorSettings, QString> settingsFor(std::initializer_list<const char*> args) {
    return settingsFor(std::vector<const char*>(args));
}

// One listen text and what parseListenAddress() must give for it, either an address with a port or
// nothing when the text is refused. PrintTo makes gtest name a failing case by its quoted text.
struct ListenCase {
    const char* text;
    std::optional<ListenAddress> expected;
    friend void PrintTo(const ListenCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ListenAddressParsing : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddressParsing, TakesDecimalIpv4WithAnOptionalPort) {
    EXPECT_EQ(parseListenAddress(QLatin1String(GetParam().text)), GetParam().expected)
        << GetParam().text;
}

// Builds an expected value from a dotted text and a port; the text must be one
// Ipv4Address::parse() accepts.
ListenAddress at(const char* address, std::uint16_t port) {
    return {Ipv4Address::parse(QString::fromLatin1(address)).value(), port};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddressParsing,
    ::testing::Values(
        ListenCase{"127.0.0.1", at("127.0.0.1", 4370)},
        ListenCase{"127.0.0.2:4370", at("127.0.0.2", 4370)},
        ListenCase{"127.0.0.1:0", at("127.0.0.1", 0)},
        ListenCase{"127.000.000.010:65535", at("127.0.0.10", 65535)},
        ListenCase{"127.0.0.1:65536", std::nullopt}, ListenCase{"127.0.0.1:", std::nullopt},
        ListenCase{"127.0.0.1:-1", std::nullopt}, ListenCase{"127.0.0.1:+80", std::nullopt},
        ListenCase{"127.0.1", std::nullopt}, ListenCase{"127.0.0.256", std::nullopt},
        ListenCase{"127.0.0.0001", std::nullopt}, ListenCase{"localhost", std::nullopt},
        ListenCase{"", std::nullopt}, ListenCase{"127.0.0.1:80:80", std::nullopt}));

// An empty argument list yields the defaults. The state path is built from the default address and
// port, and the times are kept in milliseconds, so 600000 is ten minutes.
TEST(CommandLine, DefaultsAreTheDocumentedOnes) {
    const auto parsed = settingsFor(QStringList{});
    ASSERT_TRUE(std::holds_alternative<EmulatorSettings>(parsed));
    const auto& s = std::get<EmulatorSettings>(parsed);
    EXPECT_EQ(s.listen, at("127.0.0.1", 4370));
    EXPECT_EQ(s.statePath, QStringLiteral("terminal-state-127.0.0.1-4370.json"));
    EXPECT_EQ(s.terminalNumber, 1);
    EXPECT_EQ(s.protocolVersion, 2);
    EXPECT_EQ(s.restartMs, 3000);
    EXPECT_EQ(s.idleTimeoutMs, 600000);
    EXPECT_EQ(s.frameTimeoutMs, 10000);
    EXPECT_EQ(s.faults, Faults{});
}

// The flags take seconds and the settings hold milliseconds: "0.25" restart seconds is 250, an
// idle timeout of "2" is 2000, and a frame timeout of "1.5" is 1500.
TEST(CommandLine, ReadsEveryValue) {
    const auto parsed =
        settingsFor({"--listen", "127.0.0.3:0", "--state", "s.json", "--terminal-number", "255",
                     "--restart-seconds", "0.25", "--idle-timeout", "2", "--frame-timeout", "1.5",
                     "--protocol", "1"});
    ASSERT_TRUE(std::holds_alternative<EmulatorSettings>(parsed))
        << std::get<QString>(parsed).toStdString();
    const auto& s = std::get<EmulatorSettings>(parsed);
    EXPECT_EQ(s.listen, at("127.0.0.3", 0));
    EXPECT_EQ(s.statePath, QStringLiteral("s.json"));
    EXPECT_EQ(s.terminalNumber, 255);
    EXPECT_EQ(s.protocolVersion, 1);
    EXPECT_EQ(s.restartMs, 250);
    EXPECT_EQ(s.idleTimeoutMs, 2000);
    EXPECT_EQ(s.frameTimeoutMs, 1500);
}

// A refused command line and a piece of text that its error message must contain.
struct BadCase {
    std::vector<const char*> args;
    const char* named;  // the message must name the flag or value at fault
    friend void PrintTo(const BadCase& c, std::ostream* os) {
        for (const char* arg : c.args) {
            *os << arg << ' ';
        }
    }
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// Both the refusal and its wording are checked, so a line refused for the wrong reason also fails.
// The bounds exercised include terminal numbers 0 and 256, protocols 0 and 3, and an occurrence of
// 0 in --drop-at.
TEST_P(BadCommandLine, IsRefusedNamingWhatIsWrong) {
    const auto parsed = settingsFor(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << ::testing::PrintToString(GetParam());
    EXPECT_TRUE(std::get<QString>(parsed).contains(QLatin1String(GetParam().named)))
        << std::get<QString>(parsed).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    ::testing::Values(BadCase{{"--listen", "example.org:4370"}, "--listen"},
                      BadCase{{"--terminal-number", "0"}, "--terminal-number"},
                      BadCase{{"--terminal-number", "256"}, "--terminal-number"},
                      BadCase{{"--protocol", "0"}, "--protocol"},
                      BadCase{{"--protocol", "3"}, "--protocol"},
                      BadCase{{"--restart-seconds", "-1"}, "--restart-seconds"},
                      BadCase{{"--idle-timeout", "0"}, "--idle-timeout"},
                      BadCase{{"--frame-timeout", "soon"}, "--frame-timeout"},
                      BadCase{{"--missing-info", "6"}, "--missing-info"},
                      BadCase{{"--drop-at", "READ_OPTION"}, "--drop-at"},
                      BadCase{{"--drop-at", "READ_OPTION:0"}, "--drop-at"},
                      BadCase{{"--stall-at", "FETCH:1"}, "--stall-at"},
                      BadCase{{"--delay-ms", "-5"}, "--delay-ms"},
                      BadCase{{"--no-such-flag"}, "no-such-flag"},
                      // A terminal listens on one host's address only.
                      BadCase{{"--listen", "0.0.0.0:0"}, "0.0.0.0/8 names no one host"},
                      BadCase{{"--listen", "255.255.255.255:0"}, "the broadcast address"},
                      BadCase{{"--listen", "224.0.0.1:0"}, "a multicast address"},
                      BadCase{{"--listen", "239.255.255.255:0"}, "a multicast address"},
                      BadCase{{"--listen", "240.0.0.1:0"}, "a reserved address"},
                      BadCase{{"--listen", "000.1.2.3"}, "0.0.0.0/8 names no one host"},
                      // A fault on an option no terminal has could never show.
                      BadCase{{"--reject-write", "Colour"}, "--reject-write Colour: no terminal"},
                      BadCase{{"--missing-option", "wiegandid"}, "--missing-option wiegandid"}));

TEST(CommandLine, UnicastAddressesNextToTheRefusedOnesAreTaken) {
    for (const char* address : {"1.0.0.0:0", "223.255.255.255:0", "127.9.0.1:0"}) {
        EXPECT_TRUE(std::holds_alternative<EmulatorSettings>(settingsFor({"--listen", address})))
            << address;
    }
}

// Without --state the path is built from the listen address and port, so terminals on different
// addresses do not share a file.
TEST(CommandLine, WithoutStateEachListenAddressHasAFileOfItsOwn) {
    const auto parsed = settingsFor({"--listen", "127.0.0.2"});
    ASSERT_TRUE(std::holds_alternative<EmulatorSettings>(parsed));
    EXPECT_EQ(std::get<EmulatorSettings>(parsed).statePath,
              QStringLiteral("terminal-state-127.0.0.2-4370.json"));
    const auto other = settingsFor({"--listen", "127.0.0.3:4371"});
    ASSERT_TRUE(std::holds_alternative<EmulatorSettings>(other));
    EXPECT_EQ(std::get<EmulatorSettings>(other).statePath,
              QStringLiteral("terminal-state-127.0.0.3-4371.json"));
}

// faultArguments() turns Faults back into flags, and parsing those flags must give equal Faults
// for every field set here.
TEST(CommandLine, FaultArgumentsReadBackAsTheSameFaults) {
    Faults faults;
    faults.rejectedWrites = {"WiegandID", "~ACWiegand"};
    faults.missingOptions = {"~APBFO"};
    faults.ignoredWrites = {"ExtWiegandInFmt"};
    faults.missingInfo = {1, 5};
    faults.dropAt = {{protocol::Command::ReadOption, 2}, {protocol::Command::Hello, 1}};
    faults.stallAt = {{protocol::Command::WriteOption, 11}};
    faults.delayMs = 250;
    faults.busy = true;
    faults.refuseRestart = true;

    const auto parsed = settingsFor(faultArguments(faults));
    ASSERT_TRUE(std::holds_alternative<EmulatorSettings>(parsed))
        << std::get<QString>(parsed).toStdString();
    EXPECT_EQ(std::get<EmulatorSettings>(parsed).faults, faults);
}

// actionFor() takes a command code and an occurrence count, and a counted fault hits only that
// occurrence. Read 1 gets nothing. Read 2 is listed for both drop and stall and gets Drop. Read 3
// gets Stall. The same count on another command gets nothing.
TEST(Faults, CountedFaultsHitOnlyTheirOccurrenceAndDropWins) {
    Faults faults;
    faults.dropAt = {{protocol::Command::ReadOption, 2}};
    faults.stallAt = {{protocol::Command::ReadOption, 2}, {protocol::Command::ReadOption, 3}};
    const auto readOption = static_cast<std::uint16_t>(protocol::Command::ReadOption);
    const auto writeOption = static_cast<std::uint16_t>(protocol::Command::WriteOption);
    EXPECT_EQ(faults.actionFor(readOption, 1), FaultAction::None);
    EXPECT_EQ(faults.actionFor(readOption, 2), FaultAction::Drop);
    EXPECT_EQ(faults.actionFor(readOption, 3), FaultAction::Stall);
    EXPECT_EQ(faults.actionFor(writeOption, 2), FaultAction::None);
}

}  // namespace
}  // namespace pairvane::emulator
