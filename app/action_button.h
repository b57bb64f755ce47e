#pragma once

// The window's one action button (btnUpdate). While its dynamic property "busy" is true an action
// runs: the button is disabled then, and a disabled button alone says only that it takes no press,
// not that the program is at work. So it reports itself busy to assistive technology, and tells it
// when that changes; otherwise it is a push button to assistive technology as Qt's own is.

#include <QPushButton>

namespace pairvane {

class TActionButton : public QPushButton {
    Q_OBJECT

public:
    // The dynamic property that says an action runs; a style sheet may ask for it too.
    static constexpr const char* kBusyProperty = "busy";

    explicit TActionButton(QWidget* parent = nullptr);

    bool isBusy() const;

protected:
    bool event(QEvent* event) override;

private:
    bool busyReported_ = false;
};

}  // namespace pairvane
