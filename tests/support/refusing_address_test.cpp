// A reserved address refuses at once and keeps every other listener out.

#include "tests/support/refusing_address.h"
#include "tests/support/reserved_addresses.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace pairvane::testing {
namespace {

// The port the window always dials; each test takes its own host in block 2, so no two tests share
// an address.
constexpr quint16 kTerminalPort = 4370;

TEST(RefusingAddress, ConnectionsAreRefusedAtOnce) {
    const QHostAddress address(reservedAddress(2, 1));
    RefusingAddress refusing;
    ASSERT_TRUE(refusing.reserve(address, kTerminalPort)) << refusing.errorText().toStdString();

    QTcpSocket client;
    client.connectToHost(address, kTerminalPort);
    // A refusal ends this wait early; checking the error then tells a refusal apart from a
    // two-second timeout.
    EXPECT_FALSE(client.waitForConnected(2000));
    EXPECT_EQ(client.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST(RefusingAddress, NoListenerCanTakeTheAddressWhileItIsHeld) {
    const QHostAddress address(reservedAddress(2, 2));
    RefusingAddress refusing;
    ASSERT_TRUE(refusing.reserve(address, kTerminalPort)) << refusing.errorText().toStdString();

    QTcpServer intruder;
    // The reserving socket was bound with DontShareAddress, so this listen fails for as long as
    // `refusing` lives.
    EXPECT_FALSE(intruder.listen(address, kTerminalPort));
}

TEST(RefusingAddress, CannotReserveAnAddressSomeoneListensOn) {
    const QHostAddress address(reservedAddress(2, 3));
    QTcpServer terminal;
    ASSERT_TRUE(terminal.listen(address, kTerminalPort)) << terminal.errorString().toStdString();

    RefusingAddress refusing;
    // Here the listener binds first, so the reserving socket's bind fails and `reserve` returns
    // false.
    EXPECT_FALSE(refusing.reserve(address, kTerminalPort));
}

}  // namespace
}  // namespace pairvane::testing
