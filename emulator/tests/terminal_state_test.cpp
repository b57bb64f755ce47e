/*
 * Checks how the terminal state file is loaded, created, saved and locked, against real files in a
 * temporary folder per test. The fixture's raw read and write go through QFile directly, so a test
 * can put exact bytes on disk and compare them afterwards. Two parameterized tables feed broken
 * contents and non-regular files to loadOrCreateState; each case must be refused with a message
 * naming the file and its problem, and must leave the file as it was. validStateWith builds each
 * broken content from one loadable file with a single change, and the last test proves that base
 * loads.
 */
#include "emulator/terminal_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace pairvane::emulator {
namespace {

// Each test gets its own QTemporaryDir, removed with the fixture, so no state file or lock carries
// over between tests.
class TerminalStateFile : public ::testing::Test {
protected:
    // Only builds a path; a name with a subfolder does not create that folder.
    QString path(const QString& name = QStringLiteral("state.json")) const {
        return dir_.filePath(name);
    }
    // An ASSERT here ends only this helper, not the test that called it; the bytes go to disk
    // unchanged, which corrupt cases need.
    void write(const QString& file, const QByteArray& bytes) const {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened reads as empty, so comparisons against this treat a missing
    // file and an empty one alike.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

// Loading the same path again proves that loadOrCreateState wrote the factory state to disk and
// did not only return it.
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

// A leading-zero value, a long format and non-ASCII text must come back as the same strings, e.g.
// "007" stays three characters.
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

// The message must show the path in native separator form, the way a user would type it.
TEST_F(TerminalStateFile, SaveIntoAMissingFolderFailsNamingTheFile) {
    const QString file = path(QStringLiteral("no-such-folder/state.json"));
    const auto error = saveState(file, factoryState());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message.contains(QDir::toNativeSeparators(file)))
        << error->message.toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

// A folder already sits where the state file should go, so neither loading nor creating can
// proceed.
TEST_F(TerminalStateFile, AFolderInPlaceOfTheFileIsRefused) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("state.json")));
    const auto result = loadOrCreateState(path());
    ASSERT_TRUE(std::holds_alternative<StateFileError>(result));
    EXPECT_TRUE(std::get<StateFileError>(result).message.contains(QStringLiteral("state.json")));
}

// One broken file content and the fragment its refusal message must hold.
struct CorruptCase {
    const char* what;
    QByteArray content;
    const char* problem;  // a fragment the message must hold
    // Lets gtest print only the case's short description instead of the raw bytes.
    friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.what; }
};

class CorruptStateFile : public TerminalStateFile,
                         public ::testing::WithParamInterface<CorruptCase> {};

// A complete, valid state file with one change, so each case breaks exactly one thing.
using Change = void (*)(QJsonObject& identity, QJsonObject& options);
// Identity gets five text items and options get every factory option as text; the change runs
// after both are filled, so it can remove, retype or add one item.
QByteArray validStateWith(Change change) {
    QJsonObject identity{{QStringLiteral("firmwareVersion"), QStringLiteral("f")},
                         {QStringLiteral("productName"), QStringLiteral("p")},
                         {QStringLiteral("vendor"), QStringLiteral("v")},
                         {QStringLiteral("serialNumber"), QStringLiteral("s")},
                         {QStringLiteral("sdkVersion"), QStringLiteral("1")}};
    QJsonObject options;
    for (const auto& [name, value] : factoryOptions()) {
        options.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    change(identity, options);
    return QJsonDocument(QJsonObject{{QStringLiteral("identity"), identity},
                                     {QStringLiteral("options"), options}})
        .toJson();
}

// The file's bytes after the refusal must equal what was written, so a refused load never rewrites
// or truncates it.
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
        CorruptCase{"no identity item", validStateWith([](QJsonObject& id, QJsonObject&) {
                        id.remove(QLatin1String("sdkVersion"));
                    }),
                    "sdkVersion"},
        CorruptCase{"identity item not a text", validStateWith([](QJsonObject& id, QJsonObject&) {
                        id[QLatin1String("vendor")] = 3;
                    }),
                    "vendor"},
        CorruptCase{"unknown option", validStateWith([](QJsonObject&, QJsonObject& o) {
                        o[QLatin1String("Colour")] = QStringLiteral("red");
                    }),
                    "Colour"},
        CorruptCase{"value its rule refuses", validStateWith([](QJsonObject&, QJsonObject& o) {
                        o[QLatin1String("~ExtWGInFunOn")] = QStringLiteral("7");
                    }),
                    "~ExtWGInFunOn"},
        CorruptCase{"option missing", validStateWith([](QJsonObject&, QJsonObject& o) {
                        o.remove(QLatin1String("WiegandID"));
                    }),
                    "WiegandID"},
        CorruptCase{"option not a text", validStateWith([](QJsonObject&, QJsonObject& o) {
                        o[QLatin1String("WiegandID")] = 0;
                    }),
                    "WiegandID"},
        // Each of these would otherwise be dropped or changed by the first write.
        CorruptCase{"unknown key", QByteArray(validStateWith([](QJsonObject&, QJsonObject&) {
                                   })).replace("\"identity\"", "\"note\": \"x\", \"identity\""),
                    "unknown key \"note\""},
        CorruptCase{"unknown identity item", validStateWith([](QJsonObject& id, QJsonObject&) {
                        id[QLatin1String("colour")] = QStringLiteral("red");
                    }),
                    "unknown identity item \"colour\""},
        CorruptCase{"lone surrogate", QByteArray(validStateWith([](QJsonObject& id, QJsonObject&) {
                                          // The placeholder is swapped for the escape in the
                                          // serialized text, so the file holds a JSON escape for a
                                          // high surrogate with nothing after it.
                                          id[QLatin1String("vendor")] = QStringLiteral("LONE");
                                      })).replace("LONE", "\\ud800"),
                    "lone surrogate"},
        CorruptCase{"not UTF-8", QByteArray(validStateWith([](QJsonObject& id, QJsonObject&) {
                                     // The bytes are spliced into the serialized text so they
                                     // reach the file exactly as given.
                                     id[QLatin1String("vendor")] = QStringLiteral("BAD");
                                 })).replace("BAD", "\xC3\x28"),
                    "not valid UTF-8"},
        // The limit is checked before parsing: padding makes the file valid JSON but too large.
        CorruptCase{"one byte over 1 MiB",
                    [] {
                        QByteArray bytes = validStateWith([](QJsonObject&, QJsonObject&) {});
                        // With a base of N bytes the padding is 1048577 minus N spaces, giving
                        // 1048577 bytes in all; trailing spaces keep it valid JSON.
                        return bytes + QByteArray(1024 * 1024 + 1 - bytes.size(), ' ');
                    }(),
                    "larger than 1048576 bytes"}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so "one byte over 1 MiB" becomes
        // "one_byte_over_1_MiB".
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast to unsigned char keeps isalnum defined for bytes above 127.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Padded to exactly 1048576 bytes, so together with the over-limit case this shows the limit is
// inclusive.
TEST_F(TerminalStateFile, AFileOfExactly1MiBIsRead) {
    QByteArray bytes = validStateWith([](QJsonObject&, QJsonObject&) {});
    bytes += QByteArray(1024 * 1024 - bytes.size(), ' ');
    write(path(), bytes);
    const auto result = loadState(path());
    // gtest evaluates the streamed message only when the expectation fails, so std::get runs only
    // when the variant holds the error.
    EXPECT_TRUE(std::holds_alternative<TerminalState>(result))
        << std::get<StateFileError>(result).message.toStdString();
}

#ifdef Q_OS_UNIX
// Files that are not files: each is refused at once by its kind, never opened for a blocking or
// endless read, and left as it was.
struct SpecialFileCase {
    const char* what;
    // An empty result means the special file could not be made, which the test asserts against
    // before loading.
    QString (*make)(const QString& folder);  // returns the path to use as the state file
    const char* problem;
    friend void PrintTo(const SpecialFileCase& c, std::ostream* os) { *os << c.what; }
};

class SpecialStateFile : public TerminalStateFile,
                         public ::testing::WithParamInterface<SpecialFileCase> {};

// Existence and folder-ness must be unchanged, and the path must still not be a regular file, so
// nothing was created over it.
TEST_P(SpecialStateFile, IsRefusedByItsKindWithoutWaiting) {
    const QString file = GetParam().make(dir_.path());
    ASSERT_FALSE(file.isEmpty());
    const QFileInfo before(file);

    const auto result = loadOrCreateState(file);  // a FIFO read would block here for ever
    ASSERT_TRUE(std::holds_alternative<StateFileError>(result));
    const QString message = std::get<StateFileError>(result).message;
    // Compared without native separators because these cases only build on Unix.
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().problem))) << message.toStdString();
    const QFileInfo after(file);
    EXPECT_EQ(after.exists(), before.exists());
    EXPECT_EQ(after.isDir(), before.isDir());
    EXPECT_FALSE(after.isFile());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialStateFile,
    ::testing::Values(SpecialFileCase{"FIFO",
                                      [](const QString& folder) {
                                          const QString file =
                                              folder + QStringLiteral("/fifo.json");
                                          // An empty path on failure makes the test stop at its
                                          // first assertion instead of loading an unrelated path.
                                          return ::mkfifo(QFile::encodeName(file).constData(),
                                                          0600) == 0
                                                     ? file
                                                     : QString();
                                      },
                                      "is a FIFO, not a regular file"},
                      SpecialFileCase{"zero_device",
                                      [](const QString&) { return QStringLiteral("/dev/zero"); },
                                      "is a device, not a regular file"},
                      SpecialFileCase{"folder",
                                      [](const QString& folder) {
                                          // The result of mkdir is not checked; the load must
                                          // refuse the path either way it ends up.
                                          QDir(folder).mkdir(QStringLiteral("state.json"));
                                          return folder + QStringLiteral("/state.json");
                                      },
                                      "is a folder, not a regular file"}),
    [](const auto& info) { return std::string(info.param.what); });
#endif

// The old file is saved through saveState so the comparison below uses its real format.
TEST_F(TerminalStateFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TerminalState old = factoryState();
    old.options["WiegandID"] = "11";
    ASSERT_EQ(saveState(path(), old), std::nullopt);
    const QByteArray before = read(path());

    // The temporary file's name taken by a folder makes opening it fail, like a full disk would
    // make writing it fail; a test of the program fails the write itself.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("state.json.saving")));
    // A copy of the saved state with one option changed, so a save that went through would alter
    // the file.
    TerminalState changed = old;
    changed.options["WiegandID"] = "22";
    const auto error = saveState(path(), changed);
    ASSERT_TRUE(error.has_value());
    // The error must come from writing the temporary file, and the old bytes must survive it.
    EXPECT_TRUE(error->message.contains(QStringLiteral("cannot be written")))
        << error->message.toStdString();
    EXPECT_EQ(read(path()), before);
}

// A half-written temporary file left by an earlier run must be gone once the lock is taken.
TEST_F(TerminalStateFile, OneHolderOfTheLockAtATimeAndAStaleTemporaryFileIsRemoved) {
    write(temporaryStatePath(path()), "{\"half\": ");
    auto first = lockStateFile(path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<QLockFile>>(first))
        << std::get<StateFileError>(first).message.toStdString();
    EXPECT_FALSE(QFile::exists(temporaryStatePath(path())));

    // A second lock from this same process is refused, and the message names the holder's process
    // id, here this test's own.
    const auto second = lockStateFile(path());
    ASSERT_TRUE(std::holds_alternative<StateFileError>(second));
    EXPECT_TRUE(std::get<StateFileError>(second).message.contains(
        QStringLiteral("in use by another emulator (process %1)")
            .arg(QCoreApplication::applicationPid())))
        << std::get<StateFileError>(second).message.toStdString();

    // Assigning an error destroys the held QLockFile, which unlocks it, so the next lock succeeds.
    first = StateFileError{};  // releases the lock
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<QLockFile>>(lockStateFile(path())));
}

// If the base fails to load, every corrupt case could pass for the wrong reason.
TEST_F(TerminalStateFile, TheValidBaseOfTheCorruptCasesLoads) {
    // Guards the table above: each of its cases must fail for its own reason only.
    write(path(), validStateWith([](QJsonObject&, QJsonObject& o) {
              // A non-factory option value must survive loading, so the base is valid with more
              // than factory values.
              o[QLatin1String("WiegandFmt")] = QStringLiteral("PEOP");
          }));
    const auto result = loadState(path());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(result))
        << std::get<StateFileError>(result).message.toStdString();
    EXPECT_EQ(std::get<TerminalState>(result).options.at("WiegandFmt"), "PEOP");
}

}  // namespace
}  // namespace pairvane::emulator
