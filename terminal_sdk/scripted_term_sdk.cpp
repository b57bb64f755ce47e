#include "terminal_sdk/scripted_term_sdk.h"

namespace pairvane {

void TScriptedTermSdk::setAnswer(const QString& operation, Answer answer) {
    answers_.insert(operation, std::move(answer));
}

void TScriptedTermSdk::setOptionAnswer(const QString& operation, const QString& optionName,
                                       Answer answer) {
    optionAnswers_.insert(operation + u'\n' + optionName, std::move(answer));
}

void TScriptedTermSdk::raiseAtCall(int callNumber, const QString& message) {
    raises_.insert(callNumber, message);
}

TScriptedTermSdk::Answer TScriptedTermSdk::record(const QString& operation, const QStringList& args,
                                                  const QString& optionName) {
    calls_.append(operation + u'(' + args.join(QStringLiteral(", ")) + u')');
    if (const auto raise = raises_.constFind(int(calls_.size())); raise != raises_.constEnd()) {
        throw TTermSdkError(raise->toStdString());
    }
    Answer answer = answers_.value(operation, Answer{});
    if (!optionName.isNull()) {
        const auto it = optionAnswers_.constFind(operation + u'\n' + optionName);
        if (it != optionAnswers_.constEnd()) {
            answer = *it;
        }
    }
    lastFailure_ = isTrue(answer.ok) ? QString() : answer.failure;
    return answer;
}

ComBool TScriptedTermSdk::OpenNetworkLink(const QString& address, int port) {
    return record(QStringLiteral("OpenNetworkLink"), {address, QString::number(port)}).ok;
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
    return answerText(record(QStringLiteral("ReadOption"), {QString::number(terminal), name}, name),
                      value);
}

ComBool TScriptedTermSdk::WriteOption(int terminal, const QString& name, const QString& value) {
    return record(QStringLiteral("WriteOption"), {QString::number(terminal), name, value}, name).ok;
}

void TScriptedTermSdk::RunFlight(const std::vector<TTermOperation>& operations,
                                 std::vector<TTermOutcome>& outcomes) {
    flights_.push_back(operations.size());
    TTermSdk::RunFlight(operations, outcomes);
}

}  // namespace pairvane
