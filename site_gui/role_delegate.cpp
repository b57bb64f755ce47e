#include "site_gui/role_delegate.h"

#include <QComboBox>

namespace pairvane::site_gui {

QWidget* RoleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                    const QModelIndex& /*index*/) const {
    auto* editor = new QComboBox(parent);
    editor->setAccessibleName(tr("Role"));
    editor->addItems({QStringLiteral("Master"), QStringLiteral("Slave")});
    // A choice is taken at once, as a click on a radio button would be. The signals are the
    // delegate's own; createEditor() is const only by Qt's signature.
    auto* self = const_cast<RoleDelegate*>(this);
    connect(editor, &QComboBox::activated, self, [self, editor] {
        emit self->commitData(editor);
        emit self->closeEditor(editor);
    });
    return editor;
}

void RoleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    const int at = combo->findText(index.data(Qt::EditRole).toString());
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

void RoleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace pairvane::site_gui
