/*
 * Shows the window's message boxes through QMessageBox. The seam's icon is mapped to Qt's, and
 * each box runs modally with one OK button until the user closes it.
 */
#include "app/message_boxes.h"

#include <QMessageBox>

namespace pairvane {

namespace {
QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
    }
    // Reached only for a value the switch does not name; such a box has no icon.
    return QMessageBox::NoIcon;
}
}  // namespace

void TQtMessageBoxes::show(QWidget* parent, MessageIcon icon, const QString& caption,
                           const QString& text, const QString& informativeText) {
    QMessageBox box(toQtIcon(icon), caption, text, QMessageBox::Ok, parent);
    // Terminal texts inside the reason are never markup.
    box.setTextFormat(Qt::PlainText);
    // An empty informative text adds nothing below the main text.
    box.setInformativeText(informativeText);
    box.exec();
}

}  // namespace pairvane
