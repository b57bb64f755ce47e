// A terminal's steps open the link with the serial number and the options read right behind HELLO,
// in one flight, so that connect and read cost two round trips on a real network.

#include "site/network_steps.h"
#include "configuration/role_profile.h"
#include "terminal_sdk/protocol/protocol.h"
#include "terminal_sdk/tests/counting_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pairvane::site {
namespace {

using testing::CountingTerminal;

// Kept for this test among the site tests' 127.10.0.0/16.
const QString kAddress = QStringLiteral("127.10.2.1");

TEST(TerminalSteps, PlanSendsHelloSerialNumberAndOptionsBeforeAwaitingAnyReply) {
    const OptionValues desired = roleProfile(Role::Master);
    const int requests = 1 + 1 + static_cast<int>(desired.size());  // HELLO, serial, options
    CountingTerminal terminal(requests, QHostAddress(kAddress), protocol::kTerminalPort);
    ASSERT_EQ(terminal.port(), protocol::kTerminalPort) << "cannot listen on the test's address";

    const TerminalResult result = planTerminal(kAddress, desired);

    EXPECT_EQ(terminal.seenBeforeAnswering(), requests);
    EXPECT_EQ(result.outcome, TerminalStatus::Pending) << result.reason.toStdString();
    EXPECT_EQ(result.serialNumber, QStringLiteral("1"));
    // Every option reads "1": those the profile wants otherwise are to be written.
    const auto differing = std::count_if(desired.begin(), desired.end(), [](const OptionWrite& o) {
        return o.value != QStringLiteral("1");
    });
    EXPECT_EQ(result.changes.size(), static_cast<std::size_t>(differing));
}

}  // namespace
}  // namespace pairvane::site
