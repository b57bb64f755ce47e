#pragma once

// A version-2 terminal that answers nothing until `expected` requests have arrived (or two seconds
// have passed), then answers them all in order, OK with the text "1" where an OK reply carries one:
// it sees whether a client waits for a reply before sending its next request. It takes one
// connection, in a thread of its own, because the link under test blocks the test's thread.

#include <QHostAddress>

#include <atomic>
#include <cstdint>
#include <thread>

namespace pairvane::testing {

class CountingTerminal {
public:
    // Listens on `address`:`port` (a free port for 0); port() is 0 when it could not.
    explicit CountingTerminal(int expected, const QHostAddress& address = QHostAddress::LocalHost,
                              std::uint16_t port = 0);
    ~CountingTerminal();  // waits for the client to hang up, at most a few seconds

    CountingTerminal(const CountingTerminal&) = delete;
    CountingTerminal& operator=(const CountingTerminal&) = delete;

    std::uint16_t port() const { return port_; }
    // How many requests had arrived when it started answering.
    int seenBeforeAnswering() const { return seenBeforeAnswering_; }

private:
    std::uint16_t port_ = 0;
    std::atomic<int> seenBeforeAnswering_{0};
    std::thread thread_;
};

}  // namespace pairvane::testing
