#include "tests/support/test_temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace pairvane::testing {

namespace {

const QString kPrefix = QStringLiteral("pairvane-tests-");

bool processRuns(qint64 pid) {
#ifdef Q_OS_UNIX
    // A process of another user answers EPERM: it runs. Only "no such process" means gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#else
    Q_UNUSED(pid);
    return true;  // without a cheap check, never remove another process's folder
#endif
}

struct Root {
    QString path;
    Root() {
        const QString base = QDir::tempPath();
        removeStaleTempRoots(base);
        path = QDir(base).filePath(kPrefix + QString::number(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
    }
    ~Root() { QDir(path).removeRecursively(); }
};

}  // namespace

int removeStaleTempRoots(const QString& base) {
    static const QRegularExpression name(QStringLiteral("^pairvane-tests-(\\d+)$"));
    int removed = 0;
    const QStringList entries =
        QDir(base).entryList({kPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : entries) {
        const auto match = name.match(entry);
        if (match.hasMatch() && !processRuns(match.captured(1).toLongLong()) &&
            QDir(QDir(base).filePath(entry)).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

QString testTempRoot() {
    static const Root root;  // removed by its destructor when the process exits normally
    return root.path;
}

void useTestTempRoot() {
    qputenv("TMPDIR", QFile::encodeName(testTempRoot()));
}

}  // namespace pairvane::testing
