#pragma once

// The honest simple way to apply a site, held against the site tool: a pool of threads, each
// taking the next terminal and doing the tool's steps on it one request at a time, waiting for
// each reply before the next request: connect, HELLO, read the serial number and each profile
// option, disable, write each option, enable, read each option back, BYE (its reply awaited).
// Nothing pipelined, no backup file; every option of the role's profile is written, as the tool's
// --all does.

#include "configuration/role_profile.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace pairvane::bench {

struct SerialTerminal {
    QString address;  // its port is the protocol's
    Role role = Role::Master;
};

struct SerialApplyResult {
    double seconds = 0;
    int done = 0;     // terminals written and read back as written
    QString failure;  // the first terminal that was not, naming its address and what happened
};

// Applies to every terminal with `threads` workers; terminals not started within `limit` are
// left alone and the run fails.
SerialApplyResult applyOneRequestAtATime(const std::vector<SerialTerminal>& terminals, int threads,
                                         std::chrono::seconds limit);

}  // namespace pairvane::bench
