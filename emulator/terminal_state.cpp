#include "emulator/terminal_state.h"

#include "configuration/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace pairvane::emulator {
namespace {

// Texts on the wire are at most 1024 bytes; an identity item that could not be sent is refused
// when loading rather than cut when answering.
constexpr qsizetype kMaxIdentityBytes = 1024;

using IdentityField = std::pair<const char*, std::string TerminalIdentity::*>;
constexpr std::array<IdentityField, 5> kIdentityFields = {{
    {"firmwareVersion", &TerminalIdentity::firmwareVersion},
    {"productName", &TerminalIdentity::productName},
    {"vendor", &TerminalIdentity::vendor},
    {"serialNumber", &TerminalIdentity::serialNumber},
    {"sdkVersion", &TerminalIdentity::sdkVersion},
}};

// A state file is a few kilobytes; anything much larger is not one, and is refused before it is
// read into memory.
constexpr qint64 kMaxStateFileBytes = 1024 * 1024;

const QString kIdentityKey = QStringLiteral("identity");
const QString kOptionsKey = QStringLiteral("options");

StateFileError problem(const QString& path, const QString& what) {
    return {QStringLiteral("state file %1: %2").arg(QDir::toNativeSeparators(path), what)};
}

// Keys of `object` that are not among `known`, quoted and joined for a message.
QString unknownKeys(const QJsonObject& object, const QStringList& known) {
    QStringList unknown;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            unknown << QStringLiteral("\"%1\"").arg(it.key());
        }
    }
    return unknown.join(QStringLiteral(", "));
}

// JSON escapes can spell a lone surrogate ("\ud800"), which is no text at all; Qt would keep it
// and write it back as "?", so such a file is refused instead.
bool holdsOnlyValidText(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString().isValidUtf16();
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return holdsOnlyValidText(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || !holdsOnlyValidText(it.value())) {
                return false;
            }
        }
    }
    return true;
}

std::variant<TerminalState, QString> fromJson(const QJsonObject& root) {
    TerminalState state;

    // A key the emulator does not know would be dropped by the first write, so it is refused.
    if (const QString unknown = unknownKeys(root, {kIdentityKey, kOptionsKey});
        !unknown.isEmpty()) {
        return QStringLiteral("unknown key %1").arg(unknown);
    }
    const QJsonValue identity = root.value(kIdentityKey);
    if (!identity.isObject()) {
        return QStringLiteral("\"identity\" must be an object");
    }
    const QJsonObject identityObject = identity.toObject();
    QStringList identityKeys;
    for (const auto& field : kIdentityFields) {
        identityKeys << QLatin1String(field.first);
    }
    if (const QString unknown = unknownKeys(identityObject, identityKeys); !unknown.isEmpty()) {
        return QStringLiteral("unknown identity item %1").arg(unknown);
    }
    for (const auto& [key, member] : kIdentityFields) {
        const QJsonValue value = identityObject.value(QLatin1String(key));
        if (!value.isString()) {
            return QStringLiteral("identity item \"%1\" must be a text").arg(QLatin1String(key));
        }
        const QByteArray utf8 = value.toString().toUtf8();
        if (utf8.size() > kMaxIdentityBytes || utf8.contains('\0')) {
            return QStringLiteral("identity item \"%1\" must be at most %2 bytes without NUL")
                .arg(QLatin1String(key))
                .arg(kMaxIdentityBytes);
        }
        state.identity.*member = utf8.toStdString();
    }

    const QJsonValue options = root.value(kOptionsKey);
    if (!options.isObject()) {
        return QStringLiteral("\"options\" must be an object");
    }
    const QJsonObject optionsObject = options.toObject();
    for (auto it = optionsObject.begin(); it != optionsObject.end(); ++it) {
        const std::string name = it.key().toStdString();
        if (!isKnownOption(name)) {
            return QStringLiteral("unknown option \"%1\"").arg(it.key());
        }
        if (!it.value().isString()) {
            return QStringLiteral("option \"%1\" must be a text").arg(it.key());
        }
        const std::string value = it.value().toString().toStdString();
        if (const auto reason = rejectionReason(name, value)) {
            return QStringLiteral("option \"%1\" holds \"%2\": %3")
                .arg(it.key(), it.value().toString(), QString::fromStdString(*reason));
        }
        state.options.emplace(name, value);
    }
    for (const std::string& name : knownOptionNames()) {
        if (!state.options.contains(name)) {
            return QStringLiteral("option \"%1\" is missing").arg(QString::fromStdString(name));
        }
    }
    return state;
}

QJsonObject toJson(const TerminalState& state) {
    QJsonObject identity;
    for (const auto& [key, member] : kIdentityFields) {
        identity.insert(QLatin1String(key), QString::fromStdString(state.identity.*member));
    }
    QJsonObject options;
    for (const auto& [name, value] : state.options) {
        options.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    QJsonObject root;
    root.insert(kIdentityKey, identity);
    root.insert(kOptionsKey, options);
    return root;
}

}  // namespace

TerminalState factoryState() {
    TerminalState state;
    state.identity = {
        .firmwareVersion = "Ver 2.6.4 Dec 2026",
        .productName = "PV-Door 300",
        .vendor = "Emulated Terminals",
        .serialNumber = "PVE0001234",
        .sdkVersion = "1.4.0",
    };
    state.options = factoryOptions();
    return state;
}

namespace {

#ifdef Q_OS_UNIX
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("not a regular file");
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

QString notRegular(const QString& kind) {
    return QStringLiteral("is %1, not a regular file").arg(kind);
}

// The file's bytes, at most one past the limit, or what went wrong. Only a regular file is opened
// for reading: a FIFO would block start-up and a device could be endless.
std::variant<QByteArray, QString> readLimited(const QString& path) {
    QFile file;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0) {
        return QStringLiteral("cannot be read: %1").arg(systemError(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return notRegular(kindOf(info.st_mode));
    }
    // Non-blocking, and checked again once open: the path may have been swapped for a FIFO in
    // between, and opening a FIFO without a writer would wait forever.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("cannot be read: %1").arg(systemError(errno));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notRegular(kindOf(info.st_mode));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("cannot be read: %1").arg(file.errorString());
    }
#else
    const QFileInfo info(path);
    if (info.isDir()) {
        return notRegular(QStringLiteral("a folder"));
    }
    if (info.exists() && !info.isFile()) {
        return notRegular(QStringLiteral("a device or other special file"));
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot be read: %1").arg(file.errorString());
    }
#endif
    if (file.size() > kMaxStateFileBytes) {
        return QStringLiteral("is larger than %1 bytes").arg(kMaxStateFileBytes);
    }
    QByteArray bytes = file.read(kMaxStateFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("cannot be read: %1").arg(file.errorString());
    }
    return bytes;  // one byte past the limit, if the file grew: stateFromBytes() refuses it
}

QString cannotWrite(const QString& what) {
    return QStringLiteral("cannot be written: %1").arg(what);
}

std::filesystem::path fileSystemPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace

QString temporaryStatePath(const QString& path) {
    return path + QStringLiteral(".saving");
}

std::variant<TerminalState, QString> stateFromBytes(QByteArrayView bytes) {
    if (bytes.size() > kMaxStateFileBytes) {
        return QStringLiteral("is larger than %1 bytes").arg(kMaxStateFileBytes);
    }
    if (!bytes.isValidUtf8()) {
        return QStringLiteral("is not valid UTF-8 text");
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return QStringLiteral("is not valid JSON (%1 at byte %2)")
            .arg(parseError.errorString())
            .arg(parseError.offset);
    }
    if (!document.isObject()) {
        return QStringLiteral("must hold a JSON object");
    }
    if (!holdsOnlyValidText(document.object())) {
        return QStringLiteral("holds a text with a lone surrogate");
    }
    return fromJson(document.object());
}

QByteArray stateToBytes(const TerminalState& state) {
    return QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented);
}

std::variant<TerminalState, StateFileError> loadState(const QString& path) {
    auto read = readLimited(path);
    if (auto* reason = std::get_if<QString>(&read)) {
        return problem(path, *reason);
    }
    auto result = stateFromBytes(std::get<QByteArray>(read));
    if (auto* reason = std::get_if<QString>(&result)) {
        return problem(path, *reason);
    }
    return std::get<TerminalState>(std::move(result));
}

std::variant<TerminalState, StateFileError> loadOrCreateState(const QString& path) {
    // Only a file that is truly absent is created; one that exists but cannot be read is an error.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        TerminalState state = factoryState();
        if (auto error = saveState(path, state)) {
            return *error;
        }
        return state;
    }
    return loadState(path);
}

namespace {

// Opens `temporary` for writing as a new regular file of this process's own. Whatever stands at
// that name is removed first and the file is created exclusively without following links, so a
// planted link never redirects the write and a planted FIFO never blocks the terminal in open().
// The new file gets the mode of the state file it will replace, so a rename keeps who may read it.
std::optional<QString> openFresh(QFile& file, const QString& temporary, const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(temporary);
    mode_t mode = 0666;  // less the umask, as any new file
    bool keepMode = false;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
        keepMode = true;
    }
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        return systemError(errno);
    }
    // O_NONBLOCK as well: should anything but a fresh file ever be opened here, open() returns.
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        return systemError(errno);
    }
    if (keepMode && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        return systemError(error);
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
#else
    // Windows: no FIFOs, and links need rights installers do not have; removed and created anew
    // all the same.
    QFile::remove(temporary);
    file.setFileName(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        return file.errorString();
    }
    if (QFileInfo(path).isFile()) {
        file.setPermissions(QFile::permissions(path));
    }
#endif
    return std::nullopt;
}

}  // namespace

// Written by hand rather than with QSaveFile: QSaveFile buffers the bytes until commit(), where a
// full disk went unnoticed and an empty file replaced the good one, and it syncs neither the file
// nor its folder. Here every step is checked, and only a complete, synced file is renamed over
// the old one.
std::optional<StateFileError> saveState(const QString& path, const TerminalState& state) {
    const QByteArray bytes = stateToBytes(state);
    const QString temporary = temporaryStatePath(path);
    QFile file;
    bool created = false;
    const auto fail = [&](const QString& what) {
        file.close();
        if (created) {
            QFile::remove(temporary);
        }
        return problem(path, cannotWrite(what));
    };
    // Unbuffered: each write reaches the system at once, so its result tells of a full disk.
    if (auto error = openFresh(file, temporary, path)) {
        return fail(*error);
    }
    created = true;
    // A short write comes back without a reason; writing the rest gets the system's (ENOSPC...).
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            return fail(file.errorString());
        }
        written += count;
    }
    if (!file.flush()) {
        return fail(file.errorString());
    }
    if (auto error = syncFile(file)) {
        return fail(*error);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return fail(file.errorString());
    }
    std::error_code renameError;
    std::filesystem::rename(fileSystemPath(temporary), fileSystemPath(path), renameError);
    if (renameError) {
        return fail(QString::fromLocal8Bit(renameError.message()));
    }
    // The new file is in place now; if its folder cannot be synced the write is still refused,
    // since a power cut could take it back.
    if (auto error = syncFolderOf(path)) {
        return problem(path, cannotWrite(*error));
    }
    return std::nullopt;
}

std::variant<std::unique_ptr<QLockFile>, StateFileError> lockStateFile(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Never stale by age: only a holder that no longer runs gives the lock up.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock->error() == QLockFile::LockFailedError &&
            lock->getLockInfo(&pid, &host, &application)) {
            return problem(path,
                           QStringLiteral("is in use by another emulator (process %1)").arg(pid));
        }
        return problem(path, QStringLiteral("cannot be locked (%1)")
                                 .arg(QDir::toNativeSeparators(lock->fileName())));
    }
    // A temporary file left by an emulator killed while saving holds nothing anyone needs.
    QFile::remove(temporaryStatePath(path));
    return lock;
}

}  // namespace pairvane::emulator
