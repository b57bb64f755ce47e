#include "app/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace pairvane {

namespace {

// Qt asks with the class name of the object and then of each of its base classes, so a class
// named here is answered before Qt's own choice for its base class.
QAccessibleInterface* accessibleWithOwnRole(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    // The four fields and their dots are one address: a group, named by the entry.
    if (className == QLatin1String("pairvane::TIpAddressEdit")) {
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    }
    if (className == QLatin1String("pairvane::TfrmMain") && widget->isWindow()) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void useAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleWithOwnRole);
        return true;
    }();
    (void)installed;
}

}  // namespace pairvane
