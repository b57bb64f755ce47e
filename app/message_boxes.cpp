#include "message_boxes.h"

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
    return QMessageBox::NoIcon;
}
}  // namespace

void TQtMessageBoxes::show(QWidget* parent, MessageIcon icon, const QString& caption,
                           const QString& text) {
    QMessageBox box(toQtIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace pairvane
