/*
 * Answers the terminal SDK calls from scripted answers and logs each call. Every call goes through
 * record, which appends "Operation(args)" to calls_, may throw at a chosen call number, and picks
 * the answer: a queued answer for the operation first, then one keyed by operation and option
 * name, then the operation's fixed answer, else a default Answer. holdOptions switches ReadOption
 * and WriteOption over to a shared map, so a successful write is seen by later reads. RunFlight
 * logs each batch's size before handing the operations to the base TTermSdk.
 */
#include "terminal_sdk/scripted_term_sdk.h"

namespace pairvane {

void TScriptedTermSdk::setAnswer(const QString& operation, Answer answer) {
    answers_.insert(operation, std::move(answer));
}

void TScriptedTermSdk::setOptionAnswer(const QString& operation, const QString& optionName,
                                       Answer answer) {
    // The newline keeps the operation and the option name apart in one key.
    optionAnswers_.insert(operation + u'\n' + optionName, std::move(answer));
}

void TScriptedTermSdk::queueAnswers(const QString& operation, std::vector<Answer> answers) {
    // operator[] creates an empty queue on first use, and later calls append to it, so answers
    // come out in the order they were queued.
    auto& queue = queued_[operation];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void TScriptedTermSdk::holdOptions(QHash<QString, QString> values) {
    holding_ = true;
    held_ = std::move(values);
}

void TScriptedTermSdk::raiseAtCall(int callNumber, const QString& message) {
    // Call numbers count every recorded call from 1, CloseLink included.
    raises_.insert(callNumber, message);
}

TScriptedTermSdk::Answer TScriptedTermSdk::record(const QString& operation, const QStringList& args,
                                                  const QString& optionName) {
    calls_.append(operation + u'(' + args.join(QStringLiteral(", ")) + u')');
    // calls_ already holds this call, so its size is this call's number, and the call stays logged
    // even when it throws.
    if (const auto raise = raises_.constFind(int(calls_.size())); raise != raises_.constEnd()) {
        throw TTermSdkError(raise->toStdString());
    }
    Answer answer = answers_.value(operation, Answer{});
    if (auto queue = queued_.find(operation); queue != queued_.end() && !queue->empty()) {
        answer = queue->front();
        queue->erase(queue->begin());
    } else if (!optionName.isNull()) {
        const auto it = optionAnswers_.constFind(operation + u'\n' + optionName);
        if (it != optionAnswers_.constEnd()) {
            answer = *it;
        }
    }
    // A successful answer clears the last failure.
    lastFailure_ = isTrue(answer.ok) ? QString() : answer.failure;
    return answer;
}

ComBool TScriptedTermSdk::OpenNetworkLink(const QString& address, int port) {
    const ComBool ok =
        record(QStringLiteral("OpenNetworkLink"), {address, QString::number(port)}).ok;
    // openFailure_ is reported only after a failed open.
    lastOpenFailure_ = isTrue(ok) ? OpenFailure::None : openFailure_;
    return ok;
}

void TScriptedTermSdk::CloseLink() {
    record(QStringLiteral("CloseLink"), {});
}

ComBool TScriptedTermSdk::SetTerminalEnabled(int terminal, ComBool enabled) {
    return record(QStringLiteral("SetTerminalEnabled"),
                  {QString::number(terminal), QString::number(enabled)})
        .ok;
}

ComBool TScriptedTermSdk::RestartTerminal(int terminal) {
    return record(QStringLiteral("RestartTerminal"), {QString::number(terminal)}).ok;
}

namespace {
ComBool answerText(const TScriptedTermSdk::Answer& answer, QString& text) {
    // The text is copied even when the answer failed.
    text = answer.text;
    return answer.ok;
}
}  // namespace

ComBool TScriptedTermSdk::ReadFirmwareVersion(int terminal, QString& text) {
    return answerText(record(QStringLiteral("ReadFirmwareVersion"), {QString::number(terminal)}),
                      text);
}

ComBool TScriptedTermSdk::ReadProductName(int terminal, QString& text) {
    return answerText(record(QStringLiteral("ReadProductName"), {QString::number(terminal)}), text);
}

ComBool TScriptedTermSdk::ReadVendor(QString& text) {
    return answerText(record(QStringLiteral("ReadVendor"), {}), text);
}

ComBool TScriptedTermSdk::ReadSerialNumber(int terminal, QString& text) {
    return answerText(record(QStringLiteral("ReadSerialNumber"), {QString::number(terminal)}),
                      text);
}

ComBool TScriptedTermSdk::ReadSdkVersion(QString& text) {
    return answerText(record(QStringLiteral("ReadSdkVersion"), {}), text);
}

ComBool TScriptedTermSdk::ReadOption(int terminal, const QString& name, QString& value) {
    Answer answer = record(QStringLiteral("ReadOption"), {QString::number(terminal), name}, name);
    if (holding_ && isTrue(answer.ok)) {
        // A name missing from the map reads as an empty string.
        answer.text = held_.value(name);
    }
    return answerText(answer, value);
}

ComBool TScriptedTermSdk::WriteOption(int terminal, const QString& name, const QString& value) {
    const ComBool ok =
        record(QStringLiteral("WriteOption"), {QString::number(terminal), name, value}, name).ok;
    if (holding_ && isTrue(ok)) {
        held_.insert(name, value);
    }
    return ok;
}

void TScriptedTermSdk::RunFlight(const std::vector<TTermOperation>& operations,
                                 std::vector<TTermOutcome>& outcomes) {
    // Records how many operations each flight held before the base class runs them.
    flights_.push_back(operations.size());
    TTermSdk::RunFlight(operations, outcomes);
}

}  // namespace pairvane
