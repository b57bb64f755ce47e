#include "tests/support/refusing_address.h"

namespace pairvane::testing {

bool RefusingAddress::reserve(const QHostAddress& address, quint16 port) {
    // Without SO_REUSEADDR on this socket, a later listener on the same address and port fails
    // to bind instead of sharing it.
    return socket_.bind(address, port, QAbstractSocket::DontShareAddress);
}

}  // namespace pairvane::testing
