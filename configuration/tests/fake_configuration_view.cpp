/*
 * Records every window call as a line in a journal. When a scripted SDK is attached, each record
 * first copies in the SDK calls made since the last one, so SDK calls and window events stay in
 * the order they happened. The installer's inputs are plain fields. The role flips when a chosen
 * SDK call is copied in, and reading the role or the journal catches up first so that flip is
 * already visible.
 */
#include "configuration/tests/fake_configuration_view.h"

namespace pairvane::test {

QString iconName(MessageIcon icon) {
    return icon == MessageIcon::Error ? QStringLiteral("Error") : QStringLiteral("Information");
}

const QStringList& FakeConfigurationView::journal() {
    catchUpWithSdk();
    return journal_;
}

bool FakeConfigurationView::masterSelected() const {
    // Reading the role is when a pending flip must already have taken effect.
    const_cast<FakeConfigurationView*>(this)->catchUpWithSdk();
    return master;
}

void FakeConfigurationView::setPhase(int phase) {
    currentPhase = phase;
    record(QStringLiteral("phase: %1").arg(phase));
}

void FakeConfigurationView::clearLog() {
    log.clear();
    record(QStringLiteral("clear log"));
}

void FakeConfigurationView::AddInfo(const QString& line) {
    log.append(line);
    record(QStringLiteral("log: ") + line);
}

void FakeConfigurationView::showMessage(MessageIcon icon, const QString& caption,
                                        const QString& text, const QString& informativeText) {
    // Each box keeps whether the hourglass was up when it was shown, and its informative text,
    // which the journal line leaves out.
    boxes.push_back({icon, caption, text, hourglass, informativeText});
    record(QStringLiteral("box: %1 | %2 | %3").arg(iconName(icon), caption, text));
}

void FakeConfigurationView::setHourglassCursor() {
    hourglass = true;
    record(QStringLiteral("cursor: hourglass"));
}

void FakeConfigurationView::restoreCursor() {
    hourglass = false;
    record(QStringLiteral("cursor: restored"));
}

void FakeConfigurationView::record(const QString& event) {
    catchUpWithSdk();
    journal_.append(event);
}

void FakeConfigurationView::catchUpWithSdk() {
    if (sdk_ == nullptr) {
        return;
    }
    const QStringList& calls = sdk_->calls();
    // sdkCallsSeen_ marks how far the SDK's list has been copied, so each call enters the journal
    // once; with 3 seen and 5 made, calls 3 and 4 are appended and the mark becomes 5.
    for (; sdkCallsSeen_ < calls.size(); ++sdkCallsSeen_) {
        journal_.append(calls[sdkCallsSeen_]);
        if (!flipRoleAfterCall.isEmpty() && calls[sdkCallsSeen_] == flipRoleAfterCall) {
            master = !master;
        }
    }
}

}  // namespace pairvane::test
