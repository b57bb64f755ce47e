#include "terminal_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <array>
#include <utility>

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

StateFileError problem(const QString& path, const QString& what) {
    return {QStringLiteral("state file %1: %2").arg(QDir::toNativeSeparators(path), what)};
}

std::variant<TerminalState, QString> fromJson(const QJsonObject& root) {
    TerminalState state;

    const QJsonValue identity = root.value(QStringLiteral("identity"));
    if (!identity.isObject()) {
        return QStringLiteral("\"identity\" must be an object");
    }
    const QJsonObject identityObject = identity.toObject();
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

    const QJsonValue options = root.value(QStringLiteral("options"));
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
    root.insert(QStringLiteral("identity"), identity);
    root.insert(QStringLiteral("options"), options);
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

std::variant<TerminalState, StateFileError> loadState(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return problem(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return problem(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return problem(path, QStringLiteral("is not valid JSON (%1 at byte %2)")
                                 .arg(parseError.errorString())
                                 .arg(parseError.offset));
    }
    if (!document.isObject()) {
        return problem(path, QStringLiteral("must hold a JSON object"));
    }
    auto result = fromJson(document.object());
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

std::optional<StateFileError> saveState(const QString& path, const TerminalState& state) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return problem(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
    }
    const QByteArray bytes = QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return problem(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
    }
    if (!file.commit()) {
        return problem(path, QStringLiteral("cannot be written: %1").arg(file.errorString()));
    }
    return std::nullopt;
}

}  // namespace pairvane::emulator
