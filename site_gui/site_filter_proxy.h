#pragma once

// The site window's view of the table: the filter chips (all, differs, failed, unreachable), the
// search box over address, serial number and product, and sorting by SiteTableModel::SortRole,
// so addresses sort as numbers. Sorted by address, ascending, from the start.

#include <QSortFilterProxyModel>
#include <QString>

namespace pairvane::site_gui {

class SiteFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    enum class Filter {
        All,
        Differs,      // the profile read differs from the row's role
        Failed,       // the state shown is a failure, unreachable included
        Unreachable,  // the state shown is "unreachable"
    };

    explicit SiteFilterProxy(QObject* parent = nullptr);

    void setFilter(Filter filter);
    Filter filter() const { return filter_; }
    // Rows whose address, serial number or product contain `text`, in any case; all when empty.
    void setSearchText(const QString& text);
    QString searchText() const { return search_; }

    // The source rows of proxy rows (a selection in the view), for the model's row functions.
    QList<int> sourceRows(const QModelIndexList& proxyIndexes) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    Filter filter_ = Filter::All;
    QString search_;
};

}  // namespace pairvane::site_gui
