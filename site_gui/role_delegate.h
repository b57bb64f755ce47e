#pragma once

// The role cell's editor: a choice of "Master" and "Slave" rather than free text, so a role can
// only be one the profile knows. The model takes the chosen text (SiteTableModel::setData).

#include <QStyledItemDelegate>

namespace pairvane::site_gui {

class RoleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};

}  // namespace pairvane::site_gui
