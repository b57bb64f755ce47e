#pragma once

// The window as a phase action on the link's thread sees it: every call is made on the GUI thread
// while the action waits, so log lines, boxes, cursor and phase change in the same order and at
// the same points as if the action ran on the GUI thread itself.

#include "app/link_worker.h"
#include "configuration/configuration_view.h"

#include <type_traits>

namespace pairvane {

class TGuiThreadView final : public TConfigurationView {
public:
    TGuiThreadView(TConfigurationView& window, TLinkWorker& worker)
        : window_(window), worker_(worker) {}

    QString addressText() const override {
        return ask([this] { return window_.addressText(); });
    }
    bool masterSelected() const override {
        return ask([this] { return window_.masterSelected(); });
    }
    int phase() const override {
        return ask([this] { return window_.phase(); });
    }
    void setPhase(int phase) override {
        worker_.onGuiThread([this, phase] { window_.setPhase(phase); });
    }
    void clearLog() override {
        worker_.onGuiThread([this] { window_.clearLog(); });
    }
    void AddInfo(const QString& line) override {
        worker_.onGuiThread([this, &line] { window_.AddInfo(line); });
    }
    void showMessage(MessageIcon icon, const QString& caption, const QString& text,
                     const QString& informativeText) override {
        worker_.onGuiThread(
            [&, this] { window_.showMessage(icon, caption, text, informativeText); });
    }
    void setHourglassCursor() override {
        worker_.onGuiThread([this] { window_.setHourglassCursor(); });
    }
    void restoreCursor() override {
        worker_.onGuiThread([this] { window_.restoreCursor(); });
    }

private:
    template <typename Read>
    std::invoke_result_t<Read> ask(Read read) const {
        std::invoke_result_t<Read> answer{};
        worker_.onGuiThread([&] { answer = read(); });
        return answer;
    }

    TConfigurationView& window_;
    TLinkWorker& worker_;
};

}  // namespace pairvane
