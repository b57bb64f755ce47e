#pragma once

// Holding Return, Enter or Space presses once. The keyboard repeats a held key, and each repeat
// would press the focused button (or the default button of a box, or the button that the address
// entry's Return stands for) again: a held Return would walk through connect, update and restart
// and dismiss the boxes on its way. The filter drops the repeated presses of those keys, and their
// repeated releases, for the whole application, so it covers every window and message box. The
// first press and the real release pass, and every other key repeats as usual (Backspace still
// erases backwards, a held digit still repeats and is refused where it does not fit).

#include <QObject>

namespace pairvane {

class TKeyRepeatFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True for the repeated press or release of a key that would press a button.
    static bool isDroppedRepeat(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the filter on the application once; a second call changes nothing.
void installKeyRepeatFilter();

}  // namespace pairvane
