/*
 * Turns what the window learns about each terminal into a Qt table model. `rows_` holds one Row
 * per terminal in the order rows were added, and `rowByAddress_` maps each address as a 32-bit
 * number to its row index, so discovery and inventory merges find a row again. Merges and engine
 * events update a Row, call refreshProfile whenever its values or role change so `differing` stays
 * in step, then repaint through rowChanged and emit countsChanged. The state column shows `shown`,
 * which holds either the last action or a newer failure from discovery or a read, while
 * `lastAction` keeps the action's own result for failedRows and lastResult. data() derives every
 * cell, tooltip, accessibility text and sort key from a Row through cellText, and the target
 * builders turn a selection back into engine targets, one per requested row.
 */
#include "site_gui/site_table_model.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace pairvane::site_gui {

namespace {

using site::TerminalStage;

// Any role other than Master reads as "Slave"; roleFromText accepts these words back, so the
// editor's text round-trips.
QString roleText(Role role) {
    return role == Role::Master ? QStringLiteral("Master") : QStringLiteral("Slave");
}

// Case and surrounding spaces are ignored, so " MASTER " gives Role::Master; any other text, empty
// included, gives nullopt and setData refuses the edit.
std::optional<Role> roleFromText(const QString& text) {
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0) {
        return Role::Master;
    }
    if (word.compare(QLatin1String("slave"), Qt::CaseInsensitive) == 0) {
        return Role::Slave;
    }
    return std::nullopt;
}

// The status name alone, or the name followed by ": " and the reason when a reason was given.
QString outcomeText(const TerminalResult& result) {
    const QString name = statusName(result.outcome);
    return result.reason.isEmpty() ? name : name + QStringLiteral(": ") + result.reason;
}

// A step under way; Finished means its result is on its way and is shown instead.
bool isRunning(const std::optional<TerminalStage>& stage) {
    return stage && *stage != TerminalStage::Finished;
}

// Whether the terminal answered at all: what a result says about "last seen".
bool answered(TerminalStatus outcome) {
    // Only these four outcomes mean no answer came back and leave lastSeen untouched; every other
    // outcome, including failures the terminal itself reported, counts as an answer.
    switch (outcome) {
        case TerminalStatus::Unreachable:
        case TerminalStatus::ToolError:
        case TerminalStatus::Stopped:
        case TerminalStatus::NotRestored:
            return false;
        default:
            return true;
    }
}

// The read values with a plan's or an action's changes: what was read before (`from`) for a
// plan, what was written (`to`) for an action; every other option holds the planned value.
OptionValues valuesAfter(const OptionValues& planned, const std::vector<OptionChange>& changes,
                         bool takeWritten) {
    // Starting from the planned values keeps every option not named in `changes`; options named
    // only in `changes` are not added. Example: planned {a: 1, b: 2} and change a 0 -> 1 give {a:
    // 0, b: 2} for a plan and {a: 1, b: 2} for an action.
    OptionValues values = planned;
    for (OptionWrite& value : values) {
        for (const OptionChange& change : changes) {
            if (change.name == value.name) {
                value.value = takeWritten ? change.to : change.from;
            }
        }
    }
    return values;
}

// What a screen reader hears for a cell that shows nothing, so a row reads as a whole.
QString emptyCellText(int column) {
    // The check column never gets here, because data() answers it first; columns that are never
    // empty fall to "unknown".
    switch (column) {
        case SiteTableModel::RoleColumn:
            return QStringLiteral("no role chosen");
        case SiteTableModel::StateColumn:
            return QStringLiteral("nothing run");
        case SiteTableModel::LastSeenColumn:
            return QStringLiteral("never seen");
        case SiteTableModel::BackupColumn:
            return QStringLiteral("no backup");
        default:
            return QStringLiteral("unknown");
    }
}

// The options whose value is not the role's, as "name: current -> desired".
QStringList differences(const OptionValues& current, Role role) {
    // Lines follow the profile's order. An option absent from `current` shows an empty current
    // value and always counts as differing; e.g. wanted x "on" while x holds "off" gives "x: off
    // -> on".
    QStringList lines;
    for (const OptionWrite& wanted : roleProfile(role)) {
        const auto held = std::find_if(current.begin(), current.end(),
                                       [&](const OptionWrite& v) { return v.name == wanted.name; });
        const QString now = held == current.end() ? QString() : held->value;
        if (held == current.end() || now != wanted.value) {
            lines.append(QStringLiteral("%1: %2 -> %3").arg(wanted.name, now, wanted.value));
        }
    }
    return lines;
}

}  // namespace

SiteTableModel::SiteTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int SiteTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children, so any valid parent has no rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SiteTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const SiteTableModel::Row* SiteTableModel::rowAt(int row) const {
    // Every accessor goes through this bounds check: a negative or out-of-range row gives nullptr,
    // so a stale index does nothing instead of reading past `rows_`.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[row] : nullptr;
}

SiteTableModel::Row* SiteTableModel::rowAt(int row) {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[row] : nullptr;
}

// The display text also feeds the edit text, accessibility text, tooltips and the default sort
// value, so a change here changes all of them.
QString SiteTableModel::cellText(const Row& row, int column) const {
    switch (column) {
        case CheckColumn:
            return {};
        case AddressColumn:
            return row.address.toString();
        case SerialColumn:
            return row.serialNumber;
        case ProductColumn:
            return row.productName;
        case FirmwareColumn:
            return row.firmwareVersion;
        case RoleColumn:
            return row.role ? roleText(*row.role) : QString();
        case ProfileColumn: {
            // "not read" wins over "no role": without read values there is nothing to compare.
            if (!row.current) {
                return QStringLiteral("not read");
            }
            if (!row.role) {
                return QStringLiteral("no role");
            }
            // With 3 differing lines and a profile of 11 options this gives "differs: 3 of 11";
            // the second number is the role profile's size.
            const auto differing = row.differing.size();
            return differing == 0 ? QStringLiteral("matches")
                                  : QStringLiteral("differs: %1 of %2")
                                        .arg(differing)
                                        .arg(roleProfile(*row.role).size());
        }
        case StateColumn:
            // While a step runs, its stage hides the result; Finished falls through to the result.
            if (isRunning(row.stage)) {
                return site::stageName(*row.stage);
            }
            return row.shown ? outcomeText(*row.shown) : QString();
        case LastSeenColumn:
            // A time never set is invalid and leaves the cell empty.
            return row.lastSeen.isValid()
                       ? row.lastSeen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QString();
        case BackupColumn:
            // Only the file name fits the cell; the tooltip gives the full path.
            return row.backupPath.isEmpty() ? QString() : QFileInfo(row.backupPath).fileName();
        default:
            return {};
    }
}

QVariant SiteTableModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row out of range yields an empty value for every role.
    const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (row == nullptr) {
        return {};
    }
    const int column = index.column();
    // Matches the Profile cell: "differs" needs read values, a role and at least one differing
    // option.
    const bool differs = row->current && row->role && !row->differing.isEmpty();
    // A running step hides a failure, so a row being retried does not count as failed.
    const bool failed = !isRunning(row->stage) && row->shown && !isSuccess(row->shown->outcome);
    switch (role) {
        case Qt::DisplayRole:
            return cellText(*row, column);
        case Qt::EditRole:
            // Only the role column gives edit text, so its editor opens on "Master", "Slave" or
            // empty.
            return column == RoleColumn ? cellText(*row, column) : QVariant();
        case Qt::AccessibleTextRole:
            // Every cell says something to a screen reader, the check box and empty cells too.
            if (column == CheckColumn) {
                return row->checked ? QStringLiteral("checked") : QStringLiteral("not checked");
            }
            if (const QString text = cellText(*row, column); !text.isEmpty()) {
                return text;
            }
            return emptyCellText(column);
        case Qt::CheckStateRole:
            return column == CheckColumn ? QVariant(row->checked ? Qt::Checked : Qt::Unchecked)
                                         : QVariant();
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            // The differing options one per line; otherwise the state and profile texts repeat in
            // full so a cut-off cell can still be read.
            if (column == ProfileColumn && differs) {
                return row->differing.join(u'\n');
            }
            if (column == StateColumn || column == ProfileColumn) {
                return cellText(*row, column);
            }
            if (column == BackupColumn && !row->backupPath.isEmpty()) {
                return QDir::toNativeSeparators(row->backupPath);
            }
            return {};
        case SortRole:
            switch (column) {
                case CheckColumn:
                    // Sort values are chosen per column; columns not listed sort by their display
                    // text.
                    return row->checked ? 1 : 0;
                case AddressColumn:
                    return row->address.toUInt32();
                case ProfileColumn:
                    // Not read first, then matches, then by how many options differ.
                    return !row->current || !row->role ? -1
                                                       : static_cast<int>(row->differing.size());
                case LastSeenColumn:
                    return row->lastSeen;
                default:
                    return cellText(*row, column);
            }
        case DiffersRole:
            return differs;
        case FailedRole:
            return failed;
        case UnreachableRole:
            // `failed` is tested first, so `shown` is set when it is dereferenced here.
            return failed && row->shown->outcome == TerminalStatus::Unreachable;
        case SearchTextRole:
            // Joined with newlines so the three fields stay apart in the one string the search box
            // sees.
            return QStringList{row->address.toString(), row->serialNumber, row->productName}.join(
                u'\n');
        default:
            return {};
    }
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers are left to Qt's default.
    if (orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Built once; the titles must stay in the order of the Column enum.
    static const QStringList titles{QStringLiteral("Checked"),       QStringLiteral("Address"),
                                    QStringLiteral("Serial number"), QStringLiteral("Product"),
                                    QStringLiteral("Firmware"),      QStringLiteral("Role"),
                                    QStringLiteral("Profile"),       QStringLiteral("State"),
                                    QStringLiteral("Last seen"),     QStringLiteral("Backup")};
    // Covers ColumnCount and any other section outside the table.
    if (section < 0 || section >= titles.size()) {
        return {};
    }
    switch (role) {
        // Shown on every column, the check box's too: the desktop's accessibility bus reads a
        // column's name through the table from what the header shows, and nothing else.
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return titles[section];
        default:
            return {};
    }
}

Qt::ItemFlags SiteTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Only the check and role columns gain more, matching the two edits setData accepts.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == CheckColumn) {
        flags |= Qt::ItemIsUserCheckable;
    }
    if (index.column() == RoleColumn) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// Both edits go through setChecked and setRole, so a one-cell edit repaints, refreshes the profile
// and signals exactly as a selection edit does.
bool SiteTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || rowAt(index.row()) == nullptr) {
        return false;
    }
    if (index.column() == CheckColumn && role == Qt::CheckStateRole) {
        // Returns true even when the box already had that state, since setChecked then does
        // nothing.
        setChecked({index.row()}, value.value<Qt::CheckState>() == Qt::Checked);
        return true;
    }
    if (index.column() == RoleColumn && role == Qt::EditRole) {
        const auto chosen = roleFromText(value.toString());
        if (!chosen) {
            return false;
        }
        setRole({index.row()}, *chosen);
        return true;
    }
    return false;
}

void SiteTableModel::rowChanged(int row, int firstColumn, int lastColumn) {
    // Without explicit columns the whole row repaints, from the header's defaults 0 to ColumnCount
    // - 1.
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void SiteTableModel::clear() {
    // Both containers are emptied inside the reset, so rowOf never returns an index past `rows_`.
    beginResetModel();
    rows_.clear();
    rowByAddress_.clear();
    endResetModel();
    // Both signals follow the reset: no rows are checked and every count is zero now.
    emit checkedChanged();
    emit countsChanged();
}

int SiteTableModel::rowOf(const QString& address) const {
    const auto parsed = Ipv4Address::parse(address);
    // Text that does not parse gives -1, as does an address without a row.
    return parsed ? rowByAddress_.value(parsed->toUInt32(), -1) : -1;
}

void SiteTableModel::refreshProfile(Row& row) {
    // No read values or no role means an empty list, so DiffersRole and the Profile cell count
    // nothing.
    row.differing = row.current && row.role ? differences(*row.current, *row.role) : QStringList();
}

int SiteTableModel::appendRow(Row row) {
    // Rows are only appended here and dropped all at once by clear(), so a stored index stays
    // valid until clear().
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    // Inserting overwrites any earlier entry for the address; both merges call rowOf first, so an
    // address gets one row.
    rowByAddress_.insert(row.address.toUInt32(), at);
    rows_.push_back(std::move(row));
    endInsertRows();
    return at;
}

int SiteTableModel::mergeDiscovered(const DiscoveredTerminal& found) {
    using Answer = DiscoveredTerminal::Answer;
    const auto address = Ipv4Address::parse(found.address);
    // An address that does not parse changes nothing.
    if (!address) {
        return -1;
    }
    // Terminal and Busy answers mean a terminal sits at the address; every other answer does not.
    const bool terminal = found.answer == Answer::Terminal || found.answer == Answer::Busy;
    int at = rowOf(found.address);
    if (at < 0) {
        // An address with no row and no terminal is not listed.
        if (!terminal) {
            return -1;
        }
        at = appendRow(Row(*address));
    }
    Row& row = rows_[at];
    if (terminal) {
        row.lastSeen = now();
        // Empty product or firmware text never erases what is already known.
        if (!found.productName.isEmpty()) {
            row.productName = found.productName;
        }
        if (!found.firmwareVersion.isEmpty()) {
            row.firmwareVersion = found.firmwareVersion;
        }
        // A new row, or one listed without a serial number, adopts the one found and shows its
        // last action, dropping any earlier failure.
        if (row.serialNumber.isEmpty()) {
            row.serialNumber = found.serialNumber;
            row.shown = row.lastAction;
        } else if (!found.serialNumber.isEmpty() && found.serialNumber != row.serialNumber) {
            // Another terminal took the address: the row keeps the serial number it was listed
            // with, so the engine refuses to write to the stranger.
            row.current.reset();
            row.shown = TerminalResult{
                found.address,
                found.serialNumber,
                TerminalStatus::Refused,
                {},
                QStringLiteral("another terminal answers here: serial number %1, not %2")
                    .arg(found.serialNumber, row.serialNumber)};
        } else {
            // It answers again: what a failed sweep or read said of it no longer holds.
            row.shown = row.lastAction;
        }
        // Busy overrides the state set above, while lastSeen, product, firmware and any adopted
        // serial number stay.
        if (found.answer == Answer::Busy) {
            row.shown = TerminalResult{
                found.address, found.serialNumber, TerminalStatus::Busy, {}, found.reason};
        }
    } else if (found.answer == Answer::ToolError) {
        row.shown = TerminalResult{
            found.address, row.serialNumber, TerminalStatus::ToolError, {}, found.reason};
    } else {
        // A reply that is no terminal is shown as unreachable, with "not a terminal: " before the
        // reason.
        const QString why = found.answer == Answer::NotATerminal
                                ? QStringLiteral("not a terminal: ") + found.reason
                                : found.reason;
        row.shown =
            TerminalResult{found.address, row.serialNumber, TerminalStatus::Unreachable, {}, why};
    }
    // `current` may have been reset above, which empties the profile lines.
    refreshProfile(row);
    rowChanged(at);
    // The vector overload emits this once per terminal given.
    emit countsChanged();
    return at;
}

void SiteTableModel::mergeDiscovered(const std::vector<DiscoveredTerminal>& found) {
    for (const DiscoveredTerminal& terminal : found) {
        mergeDiscovered(terminal);
    }
}

void SiteTableModel::mergeInventory(const std::vector<site::InventoryEntry>& entries) {
    for (const site::InventoryEntry& entry : entries) {
        const int at = rowOf(entry.address.toString());
        if (at < 0) {
            // A new row needs no refreshProfile: with no values read its profile list is empty
            // anyway.
            Row row(entry.address);
            row.serialNumber = entry.serialNumber;
            row.role = entry.role;
            appendRow(std::move(row));
            continue;
        }
        Row& row = rows_[at];
        // The entry's role replaces the row's; its serial number is taken only when it has one.
        row.role = entry.role;
        if (!entry.serialNumber.isEmpty()) {
            row.serialNumber = entry.serialNumber;
        }
        refreshProfile(row);
        rowChanged(at);
    }
    // Emitted once, even for an empty list.
    emit countsChanged();
}

void SiteTableModel::applyPlan(int row, const TerminalResult& plan, const OptionValues& planned) {
    Row* target = rowAt(row);
    if (target == nullptr) {
        return;
    }
    // The read is over: the row no longer says "reading".
    target->stage.reset();
    // A known serial number is never overwritten, so a mismatch stays on the number the row was
    // listed with.
    if (!plan.serialNumber.isEmpty() && target->serialNumber.isEmpty()) {
        target->serialNumber = plan.serialNumber;
    }
    if (answered(plan.outcome)) {
        target->lastSeen = now();
    }
    // These two outcomes mean the read worked: the `from` side of each change is what the terminal
    // holds. Example: planned {a: 1}, change a 0 -> 1, current becomes {a: 0}.
    if (plan.outcome == TerminalStatus::Pending || plan.outcome == TerminalStatus::Unchanged) {
        target->current = valuesAfter(planned, plan.changes, false);
        // A read that worked replaces a failed read's state, never an action's.
        target->shown = target->lastAction;
    } else {
        // A failed read only changes what is shown: `lastAction` and the known values stay, so
        // failedRows does not list the row.
        target->shown = plan;
    }
    refreshProfile(*target);
    rowChanged(row);
    emit countsChanged();
}

void SiteTableModel::setStage(int row, site::TerminalStage stage) {
    Row* target = rowAt(row);
    if (target == nullptr) {
        return;
    }
    target->stage = stage;
    // Only the state cell repaints, but the queued and running counts move, hence countsChanged.
    rowChanged(row, StateColumn, StateColumn);
    emit countsChanged();
}

void SiteTableModel::setResult(int row, const TerminalResult& result, const OptionValues& planned) {
    Row* target = rowAt(row);
    if (target == nullptr) {
        return;
    }
    target->stage.reset();
    target->shown = result;
    // `lastAction` feeds failedRows and lastResult, and mergeDiscovered and applyPlan put it back
    // into `shown` once the terminal answers or reads well again.
    target->lastAction = result;
    if (!result.serialNumber.isEmpty() && target->serialNumber.isEmpty()) {
        target->serialNumber = result.serialNumber;
    }
    if (answered(result.outcome)) {
        target->lastSeen = now();
    }
    // Found as planned, or written and read back as planned. A done with nothing written (a
    // restart) says nothing of the values: they are what they were.
    const bool readBack = result.outcome == TerminalStatus::Unchanged ||
                          (result.outcome == TerminalStatus::Done && !result.changes.empty());
    // With `planned` empty a read-back outcome falls through to the last branch, which applies
    // only the listed changes to known values. Example: planned {a: 1, b: 2}, Done with a 0 -> 1,
    // current becomes {a: 1, b: 2}.
    if (readBack && !planned.empty()) {
        target->current = valuesAfter(planned, result.changes, true);
    } else if (result.outcome == TerminalStatus::VerifyFailed) {
        // The read-back differs from what was written: what it holds is not known here.
        target->current.reset();
    } else if (target->current) {
        // Whatever else happened, the writes it acknowledged are held.
        target->current = valuesAfter(*target->current, result.changes, true);
    }
    refreshProfile(*target);
    rowChanged(row);
    emit countsChanged();
}

void SiteTableModel::setBackup(const QList<int>& rows, const QString& path) {
    for (int row : rows) {
        // Rows out of range are skipped; the backup is not part of the counts, so no
        // countsChanged.
        if (Row* target = rowAt(row)) {
            target->backupPath = path;
            rowChanged(row, BackupColumn, BackupColumn);
        }
    }
}

void SiteTableModel::setRole(const QList<int>& rows, Role role) {
    for (int row : rows) {
        if (Row* target = rowAt(row)) {
            target->role = role;
            refreshProfile(*target);
            // Role and Profile are neighbours in the Column enum, so this range repaints exactly
            // those two cells.
            rowChanged(row, RoleColumn, ProfileColumn);
        }
    }
}

std::optional<Role> SiteTableModel::role(int row) const {
    const Row* target = rowAt(row);
    // A row out of range and a row without a role both give nullopt.
    return target ? target->role : std::nullopt;
}

void SiteTableModel::setChecked(const QList<int>& rows, bool checked) {
    bool changed = false;
    for (int row : rows) {
        Row* target = rowAt(row);
        // Only rows whose state flips repaint, and checkedChanged fires once, only if something
        // flipped.
        if (target != nullptr && target->checked != checked) {
            target->checked = checked;
            rowChanged(row, CheckColumn, CheckColumn);
            changed = true;
        }
    }
    if (changed) {
        emit checkedChanged();
    }
}

void SiteTableModel::toggleChecked(const QList<int>& rows) {
    // Missing rows count as checked so they never force a check. Example: rows 1 (checked) and 2
    // (not) are not all checked, so both become checked; an empty list is all checked and unchecks
    // nothing.
    const bool allChecked = std::all_of(rows.begin(), rows.end(), [&](int row) {
        const Row* target = rowAt(row);
        return target == nullptr || target->checked;
    });
    setChecked(rows, !allChecked);
}

QList<int> SiteTableModel::checkedRows() const {
    QList<int> rows;
    // Ascending row order.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].checked) {
            rows.append(static_cast<int>(i));
        }
    }
    return rows;
}

QList<int> SiteTableModel::failedRows() const {
    QList<int> rows;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Goes by `lastAction`, not `shown`: a failed discovery or read does not list a row, and a
        // failed action stays listed after the terminal answers again.
        if (rows_[i].lastAction && !isSuccess(rows_[i].lastAction->outcome)) {
            rows.append(static_cast<int>(i));
        }
    }
    return rows;
}

SiteTableModel::Counts SiteTableModel::counts() const {
    Counts counts;
    for (const Row& row : rows_) {
        // A running row is counted by its stage, not its outcome; Pending and rows with nothing
        // shown count nowhere.
        if (isRunning(row.stage)) {
            ++(*row.stage == TerminalStage::Queued ? counts.queued : counts.running);
            continue;
        }
        if (!row.shown) {
            continue;
        }
        switch (row.shown->outcome) {
            case TerminalStatus::Done:
                ++counts.done;
                break;
            case TerminalStatus::Unchanged:
                ++counts.unchanged;
                break;
            case TerminalStatus::Pending:
                break;
            case TerminalStatus::Unreachable:
                ++counts.unreachable;
                break;
            case TerminalStatus::Stopped:
                ++counts.stopped;
                break;
            // Every other outcome, such as Refused, Busy or VerifyFailed, counts as failed.
            default:
                ++counts.failed;
                break;
        }
    }
    return counts;
}

QString SiteTableModel::countsText() const {
    const Counts c = counts();
    // A fixed order with the zero parts dropped: done 38, failed 2, unreachable 1 give "38 done ·
    // 2 failed · 1 unreachable"; all zero gives an empty string.
    const std::pair<int, const char*> parts[] = {
        {c.done, "done"},       {c.unchanged, "unchanged"},
        {c.failed, "failed"},   {c.unreachable, "unreachable"},
        {c.stopped, "stopped"}, {c.running, "running"},
        {c.queued, "queued"}};
    QStringList texts;
    for (const auto& [count, name] : parts) {
        if (count > 0) {
            texts.append(QStringLiteral("%1 %2").arg(count).arg(QLatin1String(name)));
        }
    }
    return texts.join(QStringLiteral(" \u00b7 "));
}

QString SiteTableModel::address(int row) const {
    // These accessors give an empty string or nullopt for a row out of range, which a caller
    // cannot tell from an empty field.
    const Row* target = rowAt(row);
    return target ? target->address.toString() : QString();
}

QString SiteTableModel::serialNumber(int row) const {
    const Row* target = rowAt(row);
    return target ? target->serialNumber : QString();
}

std::optional<TerminalResult> SiteTableModel::lastResult(int row) const {
    const Row* target = rowAt(row);
    return target ? target->lastAction : std::nullopt;
}

std::optional<OptionValues> SiteTableModel::currentValues(int row) const {
    const Row* target = rowAt(row);
    return target ? target->current : std::nullopt;
}

QString SiteTableModel::backupPath(int row) const {
    const Row* target = rowAt(row);
    return target ? target->backupPath : QString();
}

std::vector<site::SiteTarget> SiteTableModel::targetsFor(const QList<int>& rows) const {
    // A missing row still adds a target, with no address and a reason, so the targets stay
    // index-aligned with `rows`.
    std::vector<site::SiteTarget> targets;
    for (int row : rows) {
        const Row* target = rowAt(row);
        if (target == nullptr) {
            // Keeps the targets in step with `rows`; an address that is no terminal's.
            targets.push_back({QString(), {}, {}, QStringLiteral("no such row in the table")});
        } else if (!target->role) {
            // Address and serial number are kept so the refusal names the terminal it concerns.
            targets.push_back({target->address.toString(),
                               {},
                               target->serialNumber,
                               QStringLiteral("no role chosen: choose Master or Slave first")});
        } else {
            targets.push_back(
                {target->address.toString(), roleProfile(*target->role), target->serialNumber, {}});
        }
    }
    return targets;
}

QList<int> SiteTableModel::rowsWithRole(const QList<int>& rows) const {
    // Keeps the given order and drops rows out of range as well as rows without a role.
    QList<int> withRole;
    for (int row : rows) {
        if (const Row* target = rowAt(row); target != nullptr && target->role) {
            withRole.append(row);
        }
    }
    return withRole;
}

std::vector<site::SiteTarget> SiteTableModel::readTargetsFor(const QList<int>& rows) const {
    std::vector<site::SiteTarget> targets;
    for (int row : rows) {
        if (const Row* target = rowAt(row)) {
            // A row without a role reads with the Master profile; a row out of range gets the same
            // refusal as in targetsFor.
            targets.push_back({target->address.toString(),
                               roleProfile(target->role.value_or(Role::Master)),
                               target->serialNumber,
                               {}});
        } else {
            targets.push_back({QString(), {}, {}, QStringLiteral("no such row in the table")});
        }
    }
    return targets;
}

SiteTableModel::ApplyPreview SiteTableModel::previewApply(const QList<int>& rows) const {
    ApplyPreview preview;
    // Every count starts from the Master profile's option names, so the preview lists options in
    // that profile's order.
    for (const OptionWrite& option : roleProfile(Role::Master)) {
        preview.changes.push_back({option.name, 0});
    }
    for (int row : rows) {
        const Row* target = rowAt(row);
        if (target == nullptr) {
            continue;
        }
        // Every existing row counts as a terminal; each one then lands in withoutRole, notRead, or
        // the change counts below.
        ++preview.terminals;
        if (!target->role) {
            ++preview.withoutRole;
            continue;
        }
        if (!target->current) {
            ++preview.notRead;
            continue;
        }
        const auto changes = plannedChanges(*target->current, roleProfile(*target->role), false);
        // A row adds one to `differing` when at least one option would change.
        preview.differing += changes.empty() ? 0 : 1;
        for (const OptionChange& change : changes) {
            for (PlannedChange& count : preview.changes) {
                // Each change adds one to its option's count, so a row counts at most once per
                // option.
                count.terminals += count.option == change.name ? 1 : 0;
            }
        }
    }
    // Options that no row would change are dropped.
    std::erase_if(preview.changes, [](const PlannedChange& c) { return c.terminals == 0; });
    return preview;
}

std::vector<site::InventoryRow> SiteTableModel::inventoryRows() const {
    // Sorting pointers leaves `rows_` and its indices in insertion order.
    std::vector<const Row*> ordered;
    for (const Row& row : rows_) {
        ordered.push_back(&row);
    }
    std::sort(ordered.begin(), ordered.end(), [](const Row* a, const Row* b) {
        return a->address.toUInt32() < b->address.toUInt32();
    });
    std::vector<site::InventoryRow> rows;
    for (const Row* row : ordered) {
        rows.push_back({row->address.toString(), row->serialNumber, row->productName,
                        row->firmwareVersion, row->role});
    }
    return rows;
}

}  // namespace pairvane::site_gui
