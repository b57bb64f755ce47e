/*
 * Loads the compiled-in style sheet and skins a window. mark() walks the widgets from the window
 * down through direct children and sets the "skinned" property on each one that does not carry tag
 * 99. The sheet is then set on the window itself, so its rules reach the marked widgets.
 */
#include "app/skin_data.h"

#include <QFile>
#include <QVariant>
#include <QWidget>

// Resources in a static library must be registered by name, outside any namespace.
static void initSkinResource() {
    Q_INIT_RESOURCE(skin);
}

namespace pairvane {

namespace {

bool excluded(const QWidget* widget) {
    const QVariant tag = widget->property("tag");
    return tag.isValid() && tag.toInt() == TSkinData::kUnskinnedTag;
}

void mark(QWidget* widget) {
    // An excluded widget returns before its children are visited, so nothing under it is marked.
    if (excluded(widget)) {
        return;
    }
    widget->setProperty(TSkinData::kSkinnedProperty, true);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        mark(child);
    }
}

}  // namespace

QString TSkinData::styleSheet() {
    initSkinResource();
    QFile file(QStringLiteral(":/skin/pairvane.qss"));
    // If the resource cannot be read, the sheet is empty, and apply() then sets an empty sheet on
    // the window.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void TSkinData::apply(QWidget* window) {
    mark(window);
    window->setStyleSheet(styleSheet());
    active_ = true;
}

bool TSkinData::isSkinned(const QWidget* widget) {
    return widget->property(kSkinnedProperty).toBool();
}

}  // namespace pairvane
