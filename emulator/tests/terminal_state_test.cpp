#include "terminal_state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

namespace pairvane::emulator {
namespace {

class TerminalStateFile : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("state.json")) const {
        return dir_.filePath(name);
    }
    void write(const QString& file, const QByteArray& bytes) const {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

TEST_F(TerminalStateFile, MissingFileIsCreatedWithTheFactoryState) {
    ASSERT_FALSE(QFile::exists(path()));
    const auto created = loadOrCreateState(path());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(created));
    EXPECT_EQ(std::get<TerminalState>(created), factoryState());
    EXPECT_EQ(std::get<TerminalState>(created).identity.vendor, "Emulated Terminals");

    const auto reloaded = loadState(path());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(reloaded));
    EXPECT_EQ(std::get<TerminalState>(reloaded), factoryState());
}

TEST_F(TerminalStateFile, SavedValuesComeBackExactlyAsWritten) {
    TerminalState state = factoryState();
    state.options["ExtWGInPulseWidth"] = "007";
    state.options["WiegandFmt"] = "PEEEEEEEEEEEEOOOOOOOOOOOOP";
    state.identity.productName = "PV-Tür Ост";
    ASSERT_EQ(saveState(path(), state), std::nullopt);

    const auto loaded = loadState(path());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(loaded));
    EXPECT_EQ(std::get<TerminalState>(loaded), state);
}

TEST_F(TerminalStateFile, SaveIntoAMissingFolderFailsNamingTheFile) {
    const QString file = path(QStringLiteral("no-such-folder/state.json"));
    const auto error = saveState(file, factoryState());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message.contains(QDir::toNativeSeparators(file)))
        << error->message.toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(TerminalStateFile, AFolderInPlaceOfTheFileIsRefused) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("state.json")));
    const auto result = loadOrCreateState(path());
    ASSERT_TRUE(std::holds_alternative<StateFileError>(result));
    EXPECT_TRUE(std::get<StateFileError>(result).message.contains(QStringLiteral("state.json")));
}

struct CorruptCase {
    const char* what;
    QByteArray content;
    const char* problem;  // a fragment the message must hold
    friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.what; }
};

class CorruptStateFile : public TerminalStateFile,
                         public ::testing::WithParamInterface<CorruptCase> {};

// A complete, valid state file with one change, so each case breaks exactly one thing.
using Change = void (*)(QJsonObject& identity, QJsonObject& options);
QByteArray validStateWith(Change change) {
    QJsonObject identity{{"firmwareVersion", "f"},
                         {"productName", "p"},
                         {"vendor", "v"},
                         {"serialNumber", "s"},
                         {"sdkVersion", "1"}};
    QJsonObject options;
    for (const auto& [name, value] : factoryOptions()) {
        options.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    change(identity, options);
    return QJsonDocument(QJsonObject{{"identity", identity}, {"options", options}}).toJson();
}

TEST_P(CorruptStateFile, IsRefusedWithItsNameAndLeftUntouched) {
    const CorruptCase& c = GetParam();
    write(path(), c.content);

    const auto result = loadOrCreateState(path());
    ASSERT_TRUE(std::holds_alternative<StateFileError>(result)) << c.what;
    const QString message = std::get<StateFileError>(result).message;
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(c.problem))) << message.toStdString();
    EXPECT_EQ(read(path()), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptStateFile,
    ::testing::Values(
        CorruptCase{"empty", "", "not valid JSON"},
        CorruptCase{"cut short", validStateWith([](QJsonObject&, QJsonObject&) {}).left(40),
                    "not valid JSON"},
        CorruptCase{"an array", "[]", "JSON object"},
        CorruptCase{"no identity item",
                    validStateWith([](QJsonObject& id, QJsonObject&) { id.remove("sdkVersion"); }),
                    "sdkVersion"},
        CorruptCase{"identity item not a text",
                    validStateWith([](QJsonObject& id, QJsonObject&) { id["vendor"] = 3; }),
                    "vendor"},
        CorruptCase{"unknown option",
                    validStateWith([](QJsonObject&, QJsonObject& o) { o["Colour"] = "red"; }),
                    "Colour"},
        CorruptCase{"value its rule refuses",
                    validStateWith([](QJsonObject&, QJsonObject& o) { o["~ExtWGInFunOn"] = "7"; }),
                    "~ExtWGInFunOn"},
        CorruptCase{"option missing",
                    validStateWith([](QJsonObject&, QJsonObject& o) { o.remove("WiegandID"); }),
                    "WiegandID"},
        CorruptCase{"option not a text",
                    validStateWith([](QJsonObject&, QJsonObject& o) { o["WiegandID"] = 0; }),
                    "WiegandID"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(TerminalStateFile, TheValidBaseOfTheCorruptCasesLoads) {
    // Guards the table above: each of its cases must fail for its own reason only.
    write(path(), validStateWith([](QJsonObject&, QJsonObject& o) { o["WiegandFmt"] = "PEOP"; }));
    const auto result = loadState(path());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(result))
        << std::get<StateFileError>(result).message.toStdString();
    EXPECT_EQ(std::get<TerminalState>(result).options.at("WiegandFmt"), "PEOP");
}

}  // namespace
}  // namespace pairvane::emulator
