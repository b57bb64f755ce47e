#pragma once

// A scripted stand-in for the terminal SDK, for tests of everything above the link: answers come
// from a table, every call is recorded with its arguments in order, and any call can be made to
// raise an error the way a broken link would.

#include "terminal_sdk/term_sdk.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace pairvane {

class TScriptedTermSdk : public TTermSdk {
public:
    struct Answer {
        // A constructor rather than an aggregate, so tables may leave out the trailing fields.
        Answer(ComBool ok = kComTrue, QString text = {}, QString failure = {})
            : ok(ok), text(std::move(text)), failure(std::move(failure)) {}
        ComBool ok;
        QString text;     // the text handed back by read operations
        QString failure;  // what lastFailure() tells after this answer when ok is false
    };

    // Every operation answers kComTrue with an empty text unless told otherwise.
    // `operation` is the operation's name as in the interface, e.g. "ReadVendor".
    void setAnswer(const QString& operation, Answer answer);
    // ReadOption and WriteOption answer per option name; these override setAnswer for that name.
    void setOptionAnswer(const QString& operation, const QString& optionName, Answer answer);
    // The next calls of `operation` answer these, in turn, before the table above is used again.
    void queueAnswers(const QString& operation, std::vector<Answer> answers);
    // The call with this 1-based index (counting every call) raises TTermSdkError(message).
    void raiseAtCall(int callNumber, const QString& message);
    // A refused OpenNetworkLink reports this kind of failure (NoConnection unless told).
    void setOpenFailure(OpenFailure failure) { openFailure_ = failure; }
    // From now on the terminal holds these option values: a WriteOption answered true stores its
    // value, and a ReadOption answered true reads what is stored (options not held read "").
    void holdOptions(QHash<QString, QString> values);
    const QHash<QString, QString>& heldOptions() const { return held_; }

    // Each call as "Operation(arg, arg, ...)", arguments as passed: numbers in decimal, texts
    // as they are, e.g. "WriteOption(1, ~ACWiegand, 0)", "OpenNetworkLink(127.0.0.1, 4370)",
    // "CloseLink()", "ReadVendor()".
    // A flight is recorded as its operations' calls, one by one, as a link without pipelining
    // makes them; flights() tells how many operations each flight held, in order (an opening
    // flight counts its operations, not the opening).
    const QStringList& calls() const { return calls_; }
    const std::vector<std::size_t>& flights() const { return flights_; }
    void clearCalls() { calls_.clear(); }

    ComBool OpenNetworkLink(const QString& address, int port) override;
    void CloseLink() override;
    ComBool SetTerminalEnabled(int terminal, ComBool enabled) override;
    ComBool RestartTerminal(int terminal) override;
    ComBool ReadFirmwareVersion(int terminal, QString& text) override;
    ComBool ReadProductName(int terminal, QString& text) override;
    ComBool ReadVendor(QString& text) override;
    ComBool ReadSerialNumber(int terminal, QString& text) override;
    ComBool ReadSdkVersion(QString& text) override;
    ComBool ReadOption(int terminal, const QString& name, QString& value) override;
    ComBool WriteOption(int terminal, const QString& name, const QString& value) override;
    QString lastFailure() const override { return lastFailure_; }
    OpenFailure lastOpenFailure() const override { return lastOpenFailure_; }
    void RunFlight(const std::vector<TTermOperation>& operations,
                   std::vector<TTermOutcome>& outcomes) override;

private:
    Answer record(const QString& operation, const QStringList& args,
                  const QString& optionName = {});

    QHash<QString, Answer> answers_;
    QHash<QString, Answer> optionAnswers_;  // key: operation + '\n' + option name
    QHash<QString, std::vector<Answer>> queued_;
    QHash<int, QString> raises_;
    bool holding_ = false;
    QHash<QString, QString> held_;
    OpenFailure openFailure_ = OpenFailure::NoConnection;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    QStringList calls_;
    std::vector<std::size_t> flights_;
    QString lastFailure_;
};

}  // namespace pairvane
