#pragma once

// Command-line arguments written in a test as plain ASCII literals, as the QStringList a process
// or QCommandLineParser takes. Tests keep their tables of arguments as `const char*` so that a
// table row stays one line, and say here, once, how those bytes become text.

#include <QString>
#include <QStringList>

#include <vector>

namespace pairvane::testing {

inline QStringList asciiArguments(const std::vector<const char*>& args) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(args.size()));
    for (const char* arg : args) {
        list << QString::fromLatin1(arg);
    }
    return list;
}

}  // namespace pairvane::testing
