#pragma once

// The real pairvane-site run to its end for a test: its exit status and both streams, read as the
// bytes it wrote, so that a test can look for control bytes that text decoding would hide.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pairvane::site::testing {

struct SiteOutput {
    int exitCode = -1;  // -1 when it crashed or had to be killed
    QByteArray out;
    QByteArray err;
};

// Runs `pairvane-site ARGS...` in `workDir`, or `unshare -rn pairvane-site ARGS...` with
// `ownNetwork`, so that it can reach nothing but a network namespace of its own.
SiteOutput runSite(const QString& workDir, const QStringList& args, bool ownNetwork = false);

// True when this machine lets a test make a network namespace of its own (unshare -rn).
bool canUseOwnNetwork();

}  // namespace pairvane::site::testing
