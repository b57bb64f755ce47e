#pragma once

// Recording stand-ins for the window's seams: every box and cursor change is kept, in order,
// and nothing ever blocks.

#include "app/cursor_control.h"
#include "app/message_boxes.h"
#include "configuration/window_steps.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pairvane::testing {

struct ShownBox {
    MessageIcon icon;
    QString caption;
    QString text;
    QString informativeText;
    friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

inline void PrintTo(const ShownBox& box, std::ostream* os) {
    *os << (box.icon == MessageIcon::Error ? "Error" : "Information") << " box \""
        << box.caption.toStdString() << "\": \"" << box.text.toStdString() << '"';
    if (!box.informativeText.isEmpty()) {
        *os << " (\"" << box.informativeText.toStdString() << "\")";
    }
}

class TRecordingMessageBoxes : public TMessageBoxes {
public:
    void show(QWidget* /*parent*/, MessageIcon icon, const QString& caption, const QString& text,
              const QString& informativeText) override {
        shown.push_back({icon, caption, text, informativeText});
        if (onShow) {
            onShow();
        }
    }
    // Runs while the box is "open", as a person would act before pressing OK.
    std::function<void()> onShow;
    std::vector<ShownBox> shown;
};

class TRecordingCursor : public TCursorControl {
public:
    void setHourglass() override { changes.append(QStringLiteral("hourglass")); }
    void restore() override { changes.append(QStringLiteral("restore")); }
    QStringList changes;
};

}  // namespace pairvane::testing
