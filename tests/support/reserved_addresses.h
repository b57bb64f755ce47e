#pragma once

// The loopback addresses that Pairvane's own tests and benchmark keep for themselves.
//
// The window always dials port 4370, so a test of the real window needs an address of its own
// on which a terminal listens on 4370. 127.0.0.x is where people run emulators for demonstrations
// and training (the README suggests 127.0.0.2 and up), so the tests stay out of it and use
// 127.77.0.0/16, which nothing else uses. A test that cannot bind its address there stops at
// once rather than talk to whatever holds it. Everything else listens on a free port of
// 127.0.0.1.

#include <QString>

namespace pairvane::testing {

// 127.77.BLOCK.HOST. Blocks: 0 the window's connect, update and restart tests, 1 the fault
// matrix, 2 the harness's own tests, 3 and 4 the window's liveness and connect-failure tests, 5
// the pipelined link's tests, 6 the window pressed in haste, 7 the accessibility test
// (tests/accessibility), 255 the benchmark.
// 127.78.1.0/24: the site tool's backup and restore tests (site/tests/site_e2e_test.cpp).
// 127.78.6.0/24: the site tool's soak (tests/soak), a lab on port 4370.
// 127.79.5.0/24: the site window and tool on one lab (tests/site_gui_e2e); 127.79.200-201.x bench.
// 127.78.4.0/24: the site tool's descriptor, memory and stop tests (site/tests/site_e2e_test.cpp).
// 127.79.1.0/24: the site engine's tests and pairvane-site restart (site/tests/site_engine_*).
// 127.79.2.0/24: the site window's table tests (site_gui/tests), as data: nothing listens there.
// 127.79.4.0/24: the site window's accessibility test (tests/accessibility), a lab on port 4370.
inline QString reservedAddress(int block, int host) {
    return QStringLiteral("127.77.%1.%2").arg(block).arg(host);
}

// 127.78.5.HOST: the site tool's retry and round-trip tests.
inline QString siteOutcomeAddress(int host) {
    return QStringLiteral("127.78.5.%1").arg(host);
}

// 127.78.2.HOST: the emulator's own tests of a lab's terminals and of peers that take its slots.
inline QString emulatorTestAddress(int host) {
    return QStringLiteral("127.78.2.%1").arg(host);
}

// 127.78.3.HOST: the site tool's terminal-text and up-front-check tests (site/tests).
inline QString siteChecksAddress(int host) {
    return QStringLiteral("127.78.3.%1").arg(host);
}

// 127.79.3.HOST: the site window's own tests (site_gui/tests).
inline QString siteWindowTestAddress(int host) {
    return QStringLiteral("127.79.3.%1").arg(host);
}

}  // namespace pairvane::testing
