#pragma once

// The site window's table: one row per terminal, keyed by its address. It holds what the window
// knows of each terminal (identity, the role the installer chose, the option values it holds now,
// the state of the last action and its reason, when it last answered, the backup of the last
// write run) and turns it into cells. It never talks to a terminal: the window hands it what
// discovery, an inventory and the engine's events report, on the GUI thread.
//
// The option values a terminal holds are kept per row (rebuilt from a plan's result: the options
// not in `changes` hold the planned value), so choosing another role recomputes the profile status
// at once, without reading the terminal again.
//
// Rows keep the order they were added in; the view sorts and filters through SiteFilterProxy
// (site_filter_proxy.h), which sorts the address column numerically (127.0.0.10 after 127.0.0.9)
// through SortRole.

#include "configuration/role_profile.h"
#include "configuration/site_steps.h"
#include "configuration/terminal_result.h"
#include "site/inventory.h"
#include "site/site_engine.h"
#include "terminal_sdk/ipv4_address.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace pairvane::site_gui {

class SiteTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        CheckColumn,    // check box; a screen reader hears "checked" / "not checked"
        AddressColumn,  // sorted numerically
        SerialColumn,
        ProductColumn,
        FirmwareColumn,
        RoleColumn,     // editable: "Master" / "Slave"
        ProfileColumn,  // "matches", "differs: 3 of 11"; the differing options in the tooltip
        StateColumn,    // "queued", "backing up", ..., "done", "refused by terminal: reason"
        LastSeenColumn,
        BackupColumn,  // the file name of the row's backup; the full path in the tooltip
        ColumnCount
    };

    enum DataRole {
        // A value that sorts the column as a person expects: the address as a number, the
        // check box as 0/1, the profile by the number of options that differ, the time seen.
        SortRole = Qt::UserRole + 1,
        DiffersRole,      // bool: the profile was read and differs from the row's role
        FailedRole,       // bool: the state shown is a failure (any outcome but done/unchanged)
        UnreachableRole,  // bool: the state shown is "unreachable"
        SearchTextRole,   // address, serial number and product, for the search box
    };

    // The header's counts of the states shown, over every row.
    struct Counts {
        int done = 0;
        int unchanged = 0;
        int failed = 0;  // every other outcome but unreachable and stopped
        int unreachable = 0;
        int stopped = 0;
        int running = 0;  // between "reading" and "restarting"
        int queued = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // How many of some rows would have one option changed by an apply, from the values read.
    struct PlannedChange {
        QString option;
        int terminals = 0;
    };
    struct ApplyPreview {
        std::vector<PlannedChange> changes;  // in profile order, only options that change
        int terminals = 0;                   // rows given
        int differing = 0;                   // rows whose read profile differs
        int notRead = 0;                     // rows whose values are not known yet
        int withoutRole = 0;                 // rows with no role chosen (nothing to apply)
    };

    explicit SiteTableModel(QObject* parent = nullptr);

    // A seam for tests: the clock for "last seen".
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Rows
    void clear();
    // The row of a terminal at `address`; -1 when there is none.
    int rowOf(const QString& address) const;
    // What discovery found. A terminal (busy or not) gets a row, or updates its own; an address
    // without a terminal only marks a row already there as unreachable. Returns the row, or -1.
    int mergeDiscovered(const DiscoveredTerminal& found);
    void mergeDiscovered(const std::vector<DiscoveredTerminal>& found);
    // An inventory's terminals: new rows, or the role and serial number of rows already there.
    void mergeInventory(const std::vector<site::InventoryEntry>& entries);

    // The state of one row, from the engine's events (the index of the event mapped to the row
    // by the caller). `planned` is the option values the step was given (SiteTarget::desired).
    // A plan: the values the terminal holds now, or, when it failed, why.
    void applyPlan(int row, const TerminalResult& plan, const OptionValues& planned);
    void setStage(int row, site::TerminalStage stage);
    // An action's result (apply, restore, restart): shown, kept as the row's last result, and
    // what it wrote taken into the values the row holds: all of `planned` once read back as
    // planned; only the acknowledged writes after a failure; nothing after a restart.
    void setResult(int row, const TerminalResult& result, const OptionValues& planned);
    // The backup file that holds these rows' values before a write run.
    void setBackup(const QList<int>& rows, const QString& path);

    // Role: for a selection at once; recomputes the profile status.
    void setRole(const QList<int>& rows, Role role);
    std::optional<Role> role(int row) const;

    // Check boxes
    void setChecked(const QList<int>& rows, bool checked);
    // Space on a selection: checks them all unless all are checked, then unchecks them.
    void toggleChecked(const QList<int>& rows);
    QList<int> checkedRows() const;
    // The rows whose last action ended neither done nor unchanged.
    QList<int> failedRows() const;

    Counts counts() const;
    // "38 done · 2 failed · 1 unreachable": only the parts that are not zero; empty when none.
    QString countsText() const;

    QString address(int row) const;
    QString serialNumber(int row) const;
    std::optional<TerminalResult> lastResult(int row) const;
    // The values the terminal holds, as far as known.
    std::optional<OptionValues> currentValues(int row) const;
    QString backupPath(int row) const;

    // For the engine: each row's role profile and serial number, one target per row in the order
    // given, so an event's index is the row's place in `rows`. A row with no role chosen gets a
    // refusal instead of a profile: the engine dials nothing for it and says why (better still,
    // hand the engine only rowsWithRole(); previewApply() counts the others).
    std::vector<site::SiteTarget> targetsFor(const QList<int>& rows) const;
    QList<int> rowsWithRole(const QList<int>& rows) const;
    // For reading the profiles (and for a restart, which writes nothing), one target per row:
    // any role's profile reads every option, so a row with no role chosen is read with the
    // Master profile.
    std::vector<site::SiteTarget> readTargetsFor(const QList<int>& rows) const;
    // What an apply to these rows would change, from the values read.
    ApplyPreview previewApply(const QList<int>& rows) const;
    // Every row for "Save inventory...", in address order.
    std::vector<site::InventoryRow> inventoryRows() const;

signals:
    // The checked rows may have changed.
    void checkedChanged();
    // The counts, the failed rows or the states shown may have changed.
    void countsChanged();

private:
    struct Row {
        explicit Row(Ipv4Address at) : address(at) {}
        Ipv4Address address;
        QString serialNumber;
        QString productName;
        QString firmwareVersion;
        std::optional<Role> role;
        bool checked = false;
        std::optional<OptionValues> current;       // as far as known
        std::optional<site::TerminalStage> stage;  // while an action runs on it
        std::optional<TerminalResult> shown;       // the state column: last action or failed read
        std::optional<TerminalResult> lastAction;
        QDateTime lastSeen;
        QString backupPath;
        // The options that differ from the role's profile, "name: current -> desired"; kept
        // with `current` and `role` by refreshProfile(), as every cell and filter asks for it.
        QStringList differing;
    };

    static void refreshProfile(Row& row);

    const Row* rowAt(int row) const;
    Row* rowAt(int row);
    int appendRow(Row row);
    void rowChanged(int row, int firstColumn = 0, int lastColumn = ColumnCount - 1);
    QString cellText(const Row& row, int column) const;

    std::vector<Row> rows_;
    QHash<quint32, int> rowByAddress_;
};

}  // namespace pairvane::site_gui
