#pragma once

// The seam through which the window sets the application-wide mouse cursor, so tests can follow
// the busy cursor without a display.

namespace pairvane {

class TCursorControl {
public:
    virtual ~TCursorControl() = default;

    // Shows the hourglass over the whole application until restore(). Setting it again while it
    // shows changes nothing: the cursor is a state, not a stack.
    virtual void setHourglass() = 0;
    // Back to the default cursor, however often the hourglass was set.
    virtual void restore() = 0;
};

// The real cursor: Qt's application override cursor.
class TQtCursorControl : public TCursorControl {
public:
    void setHourglass() override;
    void restore() override;
};

}  // namespace pairvane
