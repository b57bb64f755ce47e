/*
 * Filters and sorts the site table's rows for the window's view. A row must contain the trimmed
 * search text in its search role, in any case, and then pass the chosen filter, read from the
 * source model's boolean roles. Either setter re-runs only the row filter, and only when its value
 * changed. sourceRows() maps a view selection back to source rows.
 */
#include "site_gui/site_filter_proxy.h"

#include "site_gui/site_table_model.h"

#include <set>

namespace pairvane::site_gui {

SiteFilterProxy::SiteFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(SiteTableModel::SortRole);
    // Rows are re-sorted and re-filtered as the model's data changes, so a row leaves the Failed
    // filter once it succeeds.
    setDynamicSortFilter(true);
    sort(SiteTableModel::AddressColumn, Qt::AscendingOrder);
}

void SiteFilterProxy::setFilter(Filter filter) {
    if (filter != filter_) {
        filter_ = filter;
        invalidateRowsFilter();
    }
}

void SiteFilterProxy::setSearchText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed != search_) {
        search_ = trimmed;
        invalidateRowsFilter();
    }
}

QList<int> SiteFilterProxy::sourceRows(const QModelIndexList& proxyIndexes) const {
    // The set drops duplicates and orders the rows: selected cells mapping to rows 5, 2 and 5 give
    // [2, 5].
    std::set<int> rows;
    for (const QModelIndex& index : proxyIndexes) {
        const QModelIndex source = mapToSource(index);
        if (source.isValid()) {
            rows.insert(source.row());
        }
    }
    return QList<int>(rows.begin(), rows.end());
}

bool SiteFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Every role is read from column 0 of the row.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!search_.isEmpty() && !index.data(SiteTableModel::SearchTextRole)
                                   .toString()
                                   .contains(search_, Qt::CaseInsensitive)) {
        return false;
    }
    switch (filter_) {
        case Filter::All:
            return true;
        case Filter::Differs:
            return index.data(SiteTableModel::DiffersRole).toBool();
        case Filter::Failed:
            return index.data(SiteTableModel::FailedRole).toBool();
        case Filter::Unreachable:
            return index.data(SiteTableModel::UnreachableRole).toBool();
    }
    return true;
}

}  // namespace pairvane::site_gui
