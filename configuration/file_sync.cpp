#include "configuration/file_sync.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pairvane {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::optional<QString> syncFile(QFile& file) {
#ifdef Q_OS_WIN
    // QFile::handle() is a C runtime descriptor there; _commit flushes it with FlushFileBuffers.
    if (::_commit(file.handle()) != 0) {
        return systemError(errno);
    }
#else
    if (::fsync(file.handle()) != 0) {
        return systemError(errno);
    }
#endif
    return std::nullopt;
}

std::optional<QString> syncFolderOf(const QString& path) {
#ifdef Q_OS_WIN
    // Windows cannot open a folder for flushing without backup rights; NTFS journals the new
    // name itself.
    Q_UNUSED(path);
#else
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return systemError(errno);
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        return systemError(error);
    }
#endif
    return std::nullopt;
}

}  // namespace pairvane
