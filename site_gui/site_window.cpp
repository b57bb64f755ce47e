/*
 * Main window for finding terminals and acting on them: it sweeps an address range or opens an
 * inventory, reads each terminal's profile, then applies role profiles to checked terminals,
 * restores them from a backup or restarts them. A SiteTableModel holds one row per terminal and is
 * shown through a SiteFilterProxy in a QTableView. The one SiteRun, run_, does each job and
 * reports back: batches of RunEvent arrive in onEvents, which draws stages and results onto rows,
 * and onEnded sums the run up in the status bar and may start the next run. runTargets_ and
 * runRows_ are filled together by takeTargets, so an event's target index also names its model
 * row. The handlers that start a run or touch a file return at once while a run is under way, and
 * updateControls disables their controls too.
 */
#include "site_gui/site_window.h"

#include "site/address_range.h"
#include "site/inventory.h"
#include "site/site_report.h"
#include "site_gui/role_delegate.h"
#include "site_gui/site_filter_proxy.h"
#include "site_gui/site_icon.h"
#include "site_gui/site_identity.h"
#include "site_gui/site_table_model.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace pairvane::site_gui {

namespace {

// QSettings keys.
const QString kRangeKey = QStringLiteral("range");
// The last inventory file opened or saved; its folder is where the inventory and report dialogs
// start.
const QString kInventoryKey = QStringLiteral("inventory");
const QString kJobsKey = QStringLiteral("jobs");
// The header's saved state: column order, widths and which columns are hidden.
const QString kColumnsKey = QStringLiteral("columns");
const QString kGeometryKey = QStringLiteral("geometry");

// Where backups and reports go when the constructor gets an empty folder: a runs folder under the
// app's local data location. When Qt finds no writable location, it goes under a hidden folder in
// home named after the application.
QString defaultRunsFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.") + siteApplicationName();
    }
    return base + QStringLiteral("/runs");
}

// Count and noun in agreement: 1 gives "1 terminal", while 0 and 3 give "0 terminals" and "3
// terminals".
QString terminals(qsizetype count) {
    return count == 1 ? QStringLiteral("1 terminal") : QStringLiteral("%1 terminals").arg(count);
}

// Qt's clear button in a line edit has no name of its own: a screen reader said only "button".
void enableNamedClearButton(QLineEdit* edit, const QString& name) {
    // The clear button is created as a child tool button of the edit by this call, so the loop
    // below must come after it to find the button and name it.
    edit->setClearButtonEnabled(true);
    for (auto* button : edit->findChildren<QToolButton*>()) {
        button->setAccessibleName(name);
    }
}

// The columns' widths before the installer's own are restored: each wide enough for its title and
// what it usually holds, on one line. Qt's one width for all cut dates, firmware versions and
// reasons in two.
void setFirstColumnWidths(QTableView* view) {
    // Each sample is text typical of its column, measured in the cell font; a column gets the
    // wider of its sample and its title.
    const struct {
        int column;
        const char* sample;
    } samples[] = {
        {SiteTableModel::AddressColumn, "127.255.255.25"},
        {SiteTableModel::SerialColumn, "PVL000000000"},
        {SiteTableModel::ProductColumn, "PV-Door 300"},
        {SiteTableModel::FirmwareColumn, "Ver 2.6.4 Dec 2026"},
        {SiteTableModel::RoleColumn, "Master"},
        {SiteTableModel::ProfileColumn, "differs: 11 of 11"},
        {SiteTableModel::StateColumn, "refused by terminal: Wie"},
        {SiteTableModel::LastSeenColumn, "2026-12-31 23:59:59"},
    };
    QHeaderView* header = view->horizontalHeader();
    const QFontMetrics cells(view->font());
    const QFontMetrics titles(header->font());
    // Room for a cell's margins, and for the sort arrow beside a title.
    const int padding = 2 * cells.averageCharWidth();
    // A title's width plus two paddings: one for the margins, one for the sort arrow.
    const auto titleWidth = [&](int column) {
        return titles.horizontalAdvance(
                   view->model()->headerData(column, Qt::Horizontal).toString()) +
               2 * padding;
    };
    // The check column gets its title's width plus one padding, and it has no sample.
    header->resizeSection(
        SiteTableModel::CheckColumn,
        titles.horizontalAdvance(
            view->model()->headerData(SiteTableModel::CheckColumn, Qt::Horizontal).toString()) +
            padding);
    // Example: padding 14, a title 50 px wide and a sample 120 px wide give max(50 + 28, 120 + 14)
    // = 134.
    for (const auto& sample : samples) {
        header->resizeSection(
            sample.column,
            std::max(titleWidth(sample.column),
                     cells.horizontalAdvance(QString::fromLatin1(sample.sample)) + padding));
    }
}

// The accessible name starts equal to the caption; setCaption keeps the two equal when the caption
// changes. The button has no parent until a layout takes it.
QPushButton* makeButton(const QString& objectName, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(objectName);
    button->setAccessibleName(caption);
    return button;
}

// Lower-case name of a run kind, spliced into questions and status lines such as "Running apply on
// 3 terminals...". The empty result after the switch covers a value outside the listed kinds.
QString runName(RunKind kind) {
    switch (kind) {
        case RunKind::Discover:
            return QStringLiteral("discover");
        case RunKind::Read:
            return QStringLiteral("read");
        case RunKind::Apply:
            return QStringLiteral("apply");
        case RunKind::Restore:
            return QStringLiteral("restore");
        case RunKind::Restart:
            return QStringLiteral("restart");
    }
    return {};
}

}  // namespace

// An empty runsFolder falls back to defaultRunsFolder. The order below matters: the model and
// proxy come first, then the dialogs, the controls, the saved settings, and last the connections.
SiteWindow::SiteWindow(QString runsFolder, QWidget* parent)
    : QMainWindow(parent),
      runsFolder_(runsFolder.isEmpty() ? defaultRunsFolder() : std::move(runsFolder)) {
    setObjectName(QStringLiteral("SiteWindow"));
    setWindowTitle(siteWindowTitle());
    setWindowIcon(siteIcon());

    model_ = new SiteTableModel(this);
    proxy_ = new SiteFilterProxy(this);
    proxy_->setSourceModel(model_);

    // Each question opens its dialog and returns the chosen path, or an empty string on cancel,
    // which every caller takes as doing nothing.
    chooseFile = [this](FileQuestion question) {
        // Before any inventory was opened or saved, the inventory and report dialogs start in
        // home.
        const QString folder = lastInventoryPath_.isEmpty()
                                   ? QDir::homePath()
                                   : QFileInfo(lastInventoryPath_).absolutePath();
        const QString inventoryFilter = tr("Inventory (*.csv);;All files (*)");
        switch (question) {
            case FileQuestion::OpenInventory:
                return QFileDialog::getOpenFileName(this, tr("Open inventory"), folder,
                                                    inventoryFilter);
            case FileQuestion::SaveInventory:
                return QFileDialog::getSaveFileName(this, tr("Save inventory"), folder,
                                                    inventoryFilter);
            // Backups are looked for in the runs folder, where each writing run saves its backup.
            case FileQuestion::OpenBackup:
                return QFileDialog::getOpenFileName(this, tr("Restore from backup"), runsFolder_,
                                                    tr("Backup (*.json);;All files (*)"));
            case FileQuestion::ExportReport:
                return QFileDialog::getSaveFileName(this, tr("Export report"), folder,
                                                    tr("Report (*.json);;Report (*.csv)"));
        }
        return QString();
    };
    // Yields true only on Yes; apply, retry, restart and restore all pass through it before a run
    // starts.
    confirm = [this](const QString& question) {
        // No is the default: a Return pressed in haste must not start writing to a site.
        return QMessageBox::question(this, siteWindowTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    // restoreSettings fills the range edit, the spin box and the header, so the controls must
    // exist first.
    createControls();
    restoreSettings();
    // Connected once the settings are read, so reading them writes nothing back.
    connect(jobsSpin_, &QSpinBox::valueChanged, this,
            [](int jobs) { QSettings().setValue(kJobsKey, jobs); });

    // The run reports in batches to onEvents and once at the end to onEnded.
    connect(&run_, &SiteRun::eventsArrived, this, &SiteWindow::onEvents);
    connect(&run_, &SiteRun::ended, this, &SiteWindow::onEnded);
    // drawingBatch_ is true while onEvents or takeTargets change many rows at once. Each change
    // would otherwise rescan the model for the captions, and onEvents calls updateControls once at
    // its end instead.
    connect(model_, &SiteTableModel::checkedChanged, this, [this] {
        if (!drawingBatch_) {
            updateControls();
        }
    });
    connect(model_, &SiteTableModel::countsChanged, this, [this] {
        if (!drawingBatch_) {
            updateControls();
        }
    });
    // Unlike the other model signals, a reset updates the controls whether or not a batch is being
    // drawn.
    connect(model_, &QAbstractItemModel::modelReset, this, &SiteWindow::updateControls);
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!drawingBatch_) {
            updateControls();
        }
    });
    // Captions and enabled states for the table as it stands after restoring settings.
    updateControls();
}

SiteWindow::~SiteWindow() {
    // Writes the range, inventory path, jobs, columns and geometry once more, even after
    // closeEvent already did.
    saveSettings();
    // run_ goes before the model: a run still under way is stopped and waited for, and nothing
    // of it is drawn any more.
    run_.disconnect(this);
}

void SiteWindow::createControls() {
    // Built top to bottom: the find row, the filter row, the table and the act row; the status
    // label goes into the status bar.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Find: a range to sweep, or an inventory.
    auto* findRow = new QHBoxLayout;
    rangeEdit_ = new QLineEdit;
    rangeEdit_->setObjectName(QStringLiteral("rangeEdit"));
    rangeEdit_->setAccessibleName(QStringLiteral("Address range"));
    rangeEdit_->setPlaceholderText(tr("CIDR, FIRST-LAST or one address"));
    enableNamedClearButton(rangeEdit_, tr("Clear address range"));
    // The & makes Alt+R move the focus to the buddy, the range edit.
    auto* rangeLabel = new QLabel(tr("Address &range:"));
    rangeLabel->setBuddy(rangeEdit_);
    discoverButton_ = makeButton(QStringLiteral("discoverButton"), tr("Discover"));
    stopButton_ = makeButton(QStringLiteral("stopButton"), tr("Stop"));
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(tr("Progress"));
    // A range of 0 to 1 at 0 with an empty format shows an empty bar until a run sets its own
    // range and text.
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(true);
    progressBar_->setFormat(QString());
    openInventoryButton_ =
        makeButton(QStringLiteral("openInventoryButton"), tr("Open inventory..."));
    saveInventoryButton_ =
        makeButton(QStringLiteral("saveInventoryButton"), tr("Save inventory..."));
    findRow->addWidget(rangeLabel);
    // Of the spare width, the range edit takes two shares and the progress bar one.
    findRow->addWidget(rangeEdit_, 2);
    findRow->addWidget(discoverButton_);
    findRow->addWidget(stopButton_);
    findRow->addWidget(progressBar_, 1);
    findRow->addWidget(openInventoryButton_);
    findRow->addWidget(saveInventoryButton_);
    layout->addLayout(findRow);

    // The filter chips, the search and the counts.
    auto* filterRow = new QHBoxLayout;
    // Exclusive, so checking one chip unchecks the one before; All starts checked, matching the
    // proxy's filter of all rows.
    auto* chips = new QButtonGroup(this);
    chips->setExclusive(true);
    const struct {
        const char* objectName;
        QString caption;
        SiteFilterProxy::Filter filter;
    } chipKinds[] = {
        {"filterAll", tr("All"), SiteFilterProxy::Filter::All},
        {"filterDiffers", tr("Differs"), SiteFilterProxy::Filter::Differs},
        {"filterFailed", tr("Failed"), SiteFilterProxy::Filter::Failed},
        {"filterUnreachable", tr("Unreachable"), SiteFilterProxy::Filter::Unreachable},
    };
    for (const auto& kind : chipKinds) {
        QPushButton* chip = makeButton(QString::fromLatin1(kind.objectName), kind.caption);
        chip->setCheckable(true);
        chip->setChecked(kind.filter == SiteFilterProxy::Filter::All);
        chips->addButton(chip);
        filterRow->addWidget(chip);
        const auto filter = kind.filter;
        // The chip turned off also emits toggled, with false, and is ignored: only the chip turned
        // on sets the filter.
        connect(chip, &QPushButton::toggled, this, [this, filter](bool on) {
            if (on) {
                proxy_->setFilter(filter);
            }
        });
    }
    searchEdit_ = new QLineEdit;
    searchEdit_->setObjectName(QStringLiteral("searchEdit"));
    searchEdit_->setAccessibleName(tr("Search"));
    searchEdit_->setPlaceholderText(tr("Search address, serial number, product"));
    enableNamedClearButton(searchEdit_, tr("Clear search"));
    // Each keystroke narrows the proxy's rows at once; the model is not touched.
    connect(searchEdit_, &QLineEdit::textChanged, proxy_, &SiteFilterProxy::setSearchText);
    countsLabel_ = new QLabel;
    countsLabel_->setObjectName(QStringLiteral("countsLabel"));
    filterRow->addWidget(searchEdit_, 1);
    filterRow->addWidget(countsLabel_);
    layout->addLayout(filterRow);

    // The table.
    view_ = new QTableView;
    view_->setObjectName(QStringLiteral("terminalsView"));
    view_->setAccessibleName(QStringLiteral("Terminals"));
    // The view shows the proxy, so its indexes are proxy indexes: selectedRows maps them back to
    // model rows before any call on the model.
    view_->setModel(proxy_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSortingEnabled(true);
    view_->sortByColumn(SiteTableModel::AddressColumn, Qt::AscendingOrder);
    view_->setAlternatingRowColors(true);
    // Editing starts on a double click, the platform's edit key, or a click on an already selected
    // cell.
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    // Only the role column gets a delegate of its own; the view owns it.
    view_->setItemDelegateForColumn(SiteTableModel::RoleColumn, new RoleDelegate(view_));
    view_->verticalHeader()->hide();
    // Rows as high as a line of text, so a site of hundreds shows many at once.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's line height plus 6, but at least 22: a line of 16 px gives 22, one
    // of 20 px gives 26.
    view_->verticalHeader()->setDefaultSectionSize(std::max(view_->fontMetrics().height() + 6, 22));
    view_->horizontalHeader()->setStretchLastSection(true);
    // One line a row: a cell too narrow for its text ends in "...", and a screen reader still
    // reads it whole.
    view_->setWordWrap(false);
    setFirstColumnWidths(view_);
    // A dragged column order is part of the header state that saveSettings keeps.
    view_->horizontalHeader()->setSectionsMovable(true);
    // A right click on the header opens showColumnMenu; one on the rows opens showRowMenu.
    view_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &SiteWindow::showColumnMenu);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &SiteWindow::showRowMenu);
    // The window sees the view's keys before the view does; see eventFilter.
    view_->installEventFilter(this);
    // The row actions, on the view's keys and in its context menu: a selection at once.
    toggleCheckAction_ = new QAction(tr("Check or uncheck"), view_);
    toggleCheckAction_->setObjectName(QStringLiteral("toggleCheckAction"));
    // The shortcut shows beside the item in the row menu. The key itself is handled by
    // eventFilter, because this action is not added to the view as the two role actions are.
    toggleCheckAction_->setShortcut(Qt::Key_Space);
    toggleCheckAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(toggleCheckAction_, &QAction::triggered, this, &SiteWindow::toggleCheckedOfSelection);
    masterAction_ = new QAction(tr("Role: Master"), view_);
    masterAction_->setObjectName(QStringLiteral("roleMasterAction"));
    // Ctrl+M sets Master and Ctrl+L sets Slave on the selected rows.
    masterAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    masterAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(masterAction_, &QAction::triggered, this, [this] { setRoleOfSelection(Role::Master); });
    slaveAction_ = new QAction(tr("Role: Slave"), view_);
    slaveAction_->setObjectName(QStringLiteral("roleSlaveAction"));
    slaveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    slaveAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(slaveAction_, &QAction::triggered, this, [this] { setRoleOfSelection(Role::Slave); });
    // Added to the view so their WidgetShortcut keys fire while the view has the focus.
    view_->addAction(masterAction_);
    view_->addAction(slaveAction_);
    layout->addWidget(view_, 1);

    // Act on the checked rows.
    auto* actRow = new QHBoxLayout;
    jobsSpin_ = new QSpinBox;
    jobsSpin_->setObjectName(QStringLiteral("jobsSpin"));
    jobsSpin_->setAccessibleName(tr("Terminals at once"));
    // From 1 to site::kMaxJobs, starting at RunnerSettings' own default until restoreSettings puts
    // in a stored value.
    jobsSpin_->setRange(1, site::kMaxJobs);
    jobsSpin_->setValue(site::RunnerSettings{}.jobs);
    auto* jobsLabel = new QLabel(tr("&Terminals at once:"));
    jobsLabel->setBuddy(jobsSpin_);
    // The captions carry counts from the start; updateControls rewrites them as checks and
    // failures change.
    applyButton_ = makeButton(QStringLiteral("applyButton"), tr("Apply to 0 checked"));
    retryButton_ = makeButton(QStringLiteral("retryButton"), tr("Retry failed (0)"));
    restartButton_ = makeButton(QStringLiteral("restartButton"), tr("Restart"));
    restoreButton_ = makeButton(QStringLiteral("restoreButton"), tr("Restore..."));
    exportButton_ = makeButton(QStringLiteral("exportButton"), tr("Export report..."));
    actRow->addWidget(jobsLabel);
    actRow->addWidget(jobsSpin_);
    actRow->addStretch(1);
    actRow->addWidget(applyButton_);
    actRow->addWidget(retryButton_);
    actRow->addWidget(restartButton_);
    actRow->addWidget(restoreButton_);
    actRow->addWidget(exportButton_);
    layout->addLayout(actRow);

    // Selectable and wrapping: a status often spans several lines, as after a bad inventory or at
    // the end of a run.
    statusLabel_ = new QLabel;
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel_->setWordWrap(true);
    statusBar()->addWidget(statusLabel_, 1);

    setCentralWidget(central);
    // Only a first size: restoreGeometry replaces it when a geometry is stored.
    resize(1100, 650);

    // Return in the range edit starts a discovery, just as the button does.
    connect(rangeEdit_, &QLineEdit::returnPressed, this, &SiteWindow::discoverClicked);
    connect(discoverButton_, &QPushButton::clicked, this, &SiteWindow::discoverClicked);
    connect(stopButton_, &QPushButton::clicked, this, &SiteWindow::stopClicked);
    connect(openInventoryButton_, &QPushButton::clicked, this, &SiteWindow::openInventoryClicked);
    connect(saveInventoryButton_, &QPushButton::clicked, this, &SiteWindow::saveInventoryClicked);
    connect(applyButton_, &QPushButton::clicked, this, &SiteWindow::applyClicked);
    connect(retryButton_, &QPushButton::clicked, this, &SiteWindow::retryClicked);
    connect(restartButton_, &QPushButton::clicked, this, &SiteWindow::restartClicked);
    connect(restoreButton_, &QPushButton::clicked, this, &SiteWindow::restoreClicked);
    connect(exportButton_, &QPushButton::clicked, this, &SiteWindow::exportClicked);
}

// Missing keys leave the controls as built, except the range and the inventory path, which become
// empty strings.
void SiteWindow::restoreSettings() {
    QSettings settings;
    rangeEdit_->setText(settings.value(kRangeKey).toString());
    lastInventoryPath_ = settings.value(kInventoryKey).toString();
    if (settings.contains(kJobsKey)) {
        // QSpinBox bounds the stored number into 1..kMaxJobs, so an out-of-range value in the
        // settings cannot pass through.
        jobsSpin_->setValue(settings.value(kJobsKey).toInt());
    }
    if (settings.contains(kColumnsKey)) {
        view_->horizontalHeader()->restoreState(settings.value(kColumnsKey).toByteArray());
    }
    if (settings.contains(kGeometryKey)) {
        restoreGeometry(settings.value(kGeometryKey).toByteArray());
    }
}

// Called after a discovery starts, after an inventory is opened or saved, on each column toggle,
// on close and in the destructor.
void SiteWindow::saveSettings() const {
    QSettings settings;
    settings.setValue(kRangeKey, rangeEdit_->text());
    settings.setValue(kInventoryKey, lastInventoryPath_);
    settings.setValue(kJobsKey, jobsSpin_->value());
    settings.setValue(kColumnsKey, view_->horizontalHeader()->saveState());
    settings.setValue(kGeometryKey, saveGeometry());
}

QString SiteWindow::statusText() const {
    return statusLabel_->text();
}

// The accessible name follows the text, so a screen reader gets the same status that is shown.
void SiteWindow::showStatus(const QString& text) {
    statusLabel_->setText(text);
    statusLabel_->setAccessibleName(text);
}

// Only jobs is set; SiteRun::jobsAllowed turns the spin box's value into the count the run is
// given.
site::RunnerSettings SiteWindow::runnerSettings() const {
    site::RunnerSettings runner;
    runner.jobs = SiteRun::jobsAllowed(jobsSpin_->value());
    return runner;
}

// Every run gets default ApplySettings: no control here changes them.
ApplySettings SiteWindow::applySettings() const {
    return ApplySettings{};
}

// Find

void SiteWindow::discoverClicked() {
    // The button is disabled during a run, but Return in the range edit still reaches this
    // handler.
    if (run_.running()) {
        return;
    }
    // Ranges may be separated by spaces, commas or runs of both, and empty parts are dropped: "A,
    // B  C," gives three ranges.
    const QStringList ranges =
        rangeEdit_->text().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (ranges.isEmpty()) {
        showStatus(tr("Enter an address range first: CIDR, FIRST-LAST or one address."));
        rangeEdit_->setFocus();
        return;
    }
    // expandRanges yields either all the addresses, at most kDefaultMaxAddresses, or a message.
    auto expanded = site::expandRanges(ranges, site::kDefaultMaxAddresses);
    if (auto* problem = std::get_if<QString>(&expanded)) {
        // Every range well formed: the sweep is over the cap. The parser's advice names the
        // command line's option, which the window does not have.
        const bool overCap = std::all_of(ranges.begin(), ranges.end(), [](const QString& range) {
            return std::holds_alternative<site::AddressRange>(site::parseAddressRange(range));
        });
        showStatus(overCap ? tr("More than %1 addresses in all: one sweep tries at most %1. "
                                "Enter a smaller range.")
                                 .arg(site::kDefaultMaxAddresses)
                           : *problem);
        rangeEdit_->setFocus();
        return;
    }
    // Moved into the run below; only its size is read before that.
    auto& addresses = std::get<std::vector<Ipv4Address>>(expanded);
    // The range is stored before the sweep starts.
    saveSettings();
    // A discovery has no targets: runTargets_ is emptied so that no stage event is drawn on a row,
    // and its TriedEvents are counted instead.
    triedCount_ = 0;
    foundCount_ = 0;
    runRows_.clear();
    runTargets_.clear();
    // The bar counts tried addresses: 254 addresses give a range of 0 to 254.
    progressBar_->setRange(0, static_cast<int>(addresses.size()));
    progressBar_->setValue(0);
    progressBar_->setFormat(tr("0 of %1 addresses tried · 0 found").arg(addresses.size()));
    showStatus(tr("Discovering %1 addresses...").arg(addresses.size()));
    run_.discover(std::move(addresses), runnerSettings());
    updateControls();
}

void SiteWindow::stopClicked() {
    // Nothing is done with no run, or once a stop has been asked for; the button is disabled in
    // both cases too.
    if (!run_.running() || run_.stopRequested()) {
        return;
    }
    run_.stop();
    showStatus(
        tr("Stopping: no new terminal starts; those under way finish and enable "
           "themselves again."));
    updateControls();
}

void SiteWindow::openInventoryClicked() {
    if (run_.running()) {
        return;
    }
    const QString path = chooseFile(FileQuestion::OpenInventory);
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showStatus(tr("inventory %1: %2").arg(path, file.errorString()));
        return;
    }
    // The whole file is decoded as UTF-8 and parsed at once. Any error rejects the whole
    // inventory, and the table is left as it was, because nothing below has run yet.
    auto parsed = site::parseInventory(QString::fromUtf8(file.readAll()));
    if (auto* errors = std::get_if<site::InventoryErrors>(&parsed)) {
        QStringList lines;
        for (const QString& message : errors->messages) {
            lines.append(tr("inventory %1: %2").arg(path, message));
        }
        lines.append(tr("Nothing was opened: the inventory must be corrected first."));
        showStatus(lines.join(u'\n'));
        return;
    }
    // The path is remembered only after a good parse.
    lastInventoryPath_ = path;
    saveSettings();
    // The table is replaced, not merged with earlier rows: the model is cleared before the
    // inventory goes in.
    model_->clear();
    model_->mergeInventory(std::get<std::vector<site::InventoryEntry>>(parsed));
    // Every row, 0 to rowCount - 1, is read next, so the profiles show without a separate step.
    QList<int> rows;
    for (int row = 0; row < model_->rowCount(); ++row) {
        rows.append(row);
    }
    showStatus(tr("Opened %1: %2.").arg(QDir::toNativeSeparators(path), terminals(rows.size())));
    readProfiles(rows);
}

void SiteWindow::saveInventoryClicked() {
    // There is nothing to save while a run is changing rows or while the table is empty;
    // updateControls disables the button in both cases.
    if (run_.running() || model_->rowCount() == 0) {
        return;
    }
    const QString path = chooseFile(FileQuestion::SaveInventory);
    if (path.isEmpty()) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an earlier file whole.
    QSaveFile file(path);
    // Short-circuit evaluation: a failed open skips the write and a failed write skips the commit;
    // errorString then says which step failed.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(site::inventoryCsv(model_->inventoryRows())) < 0 || !file.commit()) {
        showStatus(tr("inventory %1: %2").arg(path, file.errorString()));
        return;
    }
    lastInventoryPath_ = path;
    saveSettings();
    showStatus(
        tr("Saved %1 to %2.").arg(terminals(model_->rowCount()), QDir::toNativeSeparators(path)));
}

void SiteWindow::readProfiles(const QList<int>& rows) {
    // Refreshes the controls even when it returns early, as after a discovery that found nothing
    // or an inventory with no rows.
    if (rows.isEmpty() || run_.running()) {
        updateControls();
        return;
    }
    // Fills runTargets_ and runRows_ together and marks the rows queued; the progress range is the
    // number of targets.
    takeTargets(model_->readTargetsFor(rows));
    progressBar_->setFormat(tr("Reading profiles: 0 of %1").arg(rows.size()));
    run_.read(runTargets_, runnerSettings());
    updateControls();
}

// Act

QString SiteWindow::applyQuestion(const QList<int>& rows) const {
    // previewApply counts the given rows: all of them, those that differ, those not read yet and
    // those without a role, and it lists the option changes.
    const SiteTableModel::ApplyPreview preview = model_->previewApply(rows);
    // With n of 1 the singular text is used as it is; any other n fills %1 in the plural.
    const auto count = [](int n, const QString& one, const QString& many) {
        return n == 1 ? one : many.arg(n);
    };
    QStringList lines;
    // The headline counts only rows with a role: 5 checked with 1 lacking a role gives "Apply the
    // role profiles to 4 terminals?".
    lines.append(tr("Apply the role profiles to %1?")
                     .arg(terminals(preview.terminals - preview.withoutRole)));
    if (preview.differing > 0) {
        QStringList changes;
        for (const auto& change : preview.changes) {
            changes.append(tr("%1 on %2").arg(change.option).arg(change.terminals));
        }
        lines.append(count(preview.differing, tr("1 terminal differs from its profile"),
                           tr("%1 terminals differ from their profile")) +
                     tr("; options that change: %1.").arg(changes.join(QStringLiteral(", "))));
    }
    // Matching is what is left: 10 terminals with 3 differing, 2 not read and 1 without a role
    // leave 4; the max keeps the count from going below 0.
    const int matching =
        std::max(0, preview.terminals - preview.differing - preview.notRead - preview.withoutRole);
    if (matching > 0) {
        lines.append(count(matching, tr("1 terminal already matches and is left as it is."),
                           tr("%1 terminals already match and are left as they are.")));
    }
    if (preview.notRead > 0) {
        lines.append(count(preview.notRead,
                           tr("1 terminal could not be read yet: it is read first."),
                           tr("%1 terminals could not be read yet: each is read first.")) +
                     tr(" What differs then is written."));
    }
    if (preview.withoutRole > 0) {
        lines.append(count(preview.withoutRole,
                           tr("1 terminal has no role chosen: nothing is written to it."),
                           tr("%1 terminals have no role chosen: nothing is written to them.")));
    }
    lines.append(tr("Their values are saved in a backup in %1 before anything is written.")
                     .arg(QDir::toNativeSeparators(runsFolder_)));
    return lines.join(u'\n');
}

void SiteWindow::applyClicked() {
    if (run_.running()) {
        return;
    }
    // checkedRows are model rows, whatever the filter or sort shows.
    const QList<int> rows = model_->checkedRows();
    if (rows.isEmpty()) {
        showStatus(tr("Check the terminals to apply to first."));
        return;
    }
    // A row with no role has nothing to apply: it is named in the question and left alone.
    const QList<int> withRole = model_->rowsWithRole(rows);
    if (withRole.isEmpty()) {
        showStatus(tr("None of the checked terminals has a role: choose Master or Slave first."));
        return;
    }
    // The question is built from all checked rows, but the run gets only the rows with a role.
    if (!confirm(applyQuestion(rows))) {
        return;
    }
    startActionRun(RunKind::Apply, model_->targetsFor(withRole));
}

void SiteWindow::retryClicked() {
    if (run_.running()) {
        return;
    }
    // Failed rows of the last action run only; the button is disabled when there are none.
    const QList<int> rows = retryRows();
    if (rows.isEmpty()) {
        return;
    }
    std::vector<site::SiteTarget> targets;
    // The targets are rebuilt by the kind of the last action. A restore reuses the backup target
    // kept for each address, and a restart needs only read targets. Apply, the remaining case,
    // builds fresh targets from the roles the rows have now.
    switch (lastAction_) {
        case RunKind::Restore:
            for (const int row : rows) {
                // A failed row whose address has no kept restore target gets no target.
                if (const auto saved = lastRestoreTargets_.find(model_->address(row));
                    saved != lastRestoreTargets_.end()) {
                    targets.push_back(saved->second);
                }
            }
            break;
        case RunKind::Restart:
            targets = model_->readTargetsFor(rows);
            break;
        default:
            targets = model_->targetsFor(model_->rowsWithRole(rows));
            break;
    }
    // Example: "Retry the apply on the 2 terminals that failed in it?".
    if (!confirm(tr("Retry the %1 on the %2 that failed in it?")
                     .arg(runName(lastAction_), terminals(rows.size())))) {
        return;
    }
    startActionRun(lastAction_, std::move(targets));
}

void SiteWindow::restartClicked() {
    if (run_.running()) {
        return;
    }
    const QList<int> rows = model_->checkedRows();
    if (rows.isEmpty()) {
        showStatus(tr("Check the terminals to restart first."));
        return;
    }
    if (!confirm(tr("Restart %1? Each is out of service until it answers again.")
                     .arg(terminals(rows.size())))) {
        return;
    }
    // A restart writes no option, so it needs no role: any profile carries the serial number.
    startActionRun(RunKind::Restart, model_->readTargetsFor(rows));
}

void SiteWindow::restoreClicked() {
    if (run_.running()) {
        return;
    }
    // The addresses of these rows decide which backup entries are used.
    const QList<int> checked = model_->checkedRows();
    if (checked.isEmpty()) {
        showStatus(tr("Check the terminals to restore first."));
        return;
    }
    const QString path = chooseFile(FileQuestion::OpenBackup);
    if (path.isEmpty()) {
        return;
    }
    // Loads the backup; withoutSerial lists the addresses the installer agreed to write without a
    // serial number. On errors it shows them with a closing line and yields nothing, and the
    // caller then returns.
    const auto load = [&](const QStringList& withoutSerial) -> std::optional<site::LoadedTargets> {
        auto loaded = site::loadBackupTargets(path, withoutSerial);
        if (auto* errors = std::get_if<QStringList>(&loaded)) {
            showStatus(errors->join(u'\n') + tr("\nNothing was restored."));
            return std::nullopt;
        }
        return std::get<site::LoadedTargets>(std::move(loaded));
    };
    // The first load names no address. An entry without a serial number then comes back with a
    // refusal, which is how the loop below finds it.
    std::optional<site::LoadedTargets> loaded = load({});
    if (!loaded) {
        return;
    }
    // An entry without a serial number cannot tell whether the terminal now at its address is
    // the one backed up: only the installer can say so, address by address, as with
    // pairvane-site restore --address-without-serial.
    const std::set<QString> checkedAddresses = [&] {
        std::set<QString> addresses;
        for (const int row : checked) {
            addresses.insert(model_->address(row));
        }
        return addresses;
    }();
    QStringList withoutSerial;
    for (const site::SiteTarget& target : loaded->targets) {
        if (target.serialNumber.isEmpty() && !target.refusal.isEmpty() &&
            checkedAddresses.contains(target.address)) {
            withoutSerial.append(target.address);
        }
    }
    // Only on Yes is the backup loaded again with these addresses. On No the first load stands,
    // and those entries keep their refusal.
    if (!withoutSerial.isEmpty() &&
        confirm(tr("The backup holds no serial number for %1, so the terminal now there cannot be "
                   "checked against it. Write the saved values to whatever terminal answers "
                   "there?")
                    .arg(withoutSerial.join(QStringLiteral(", "))))) {
        loaded = load(withoutSerial);
        if (!loaded) {
            return;
        }
    }
    site::LoadedTargets& backup = *loaded;
    // Keyed by address: std::map's emplace keeps the first entry when an address occurs twice.
    std::map<QString, site::SiteTarget> byAddress;
    for (site::SiteTarget& target : backup.targets) {
        byAddress.emplace(target.address, std::move(target));
    }
    QList<int> rows;
    std::vector<site::SiteTarget> targets;
    int notInBackup = 0;
    int refused = 0;
    // Each checked row is matched by its address, and rows and targets grow together. A refused
    // target still goes into the run and is counted in the question.
    for (const int row : checked) {
        const auto found = byAddress.find(model_->address(row));
        if (found == byAddress.end()) {
            ++notInBackup;
            continue;
        }
        rows.append(row);
        targets.push_back(found->second);
        if (!found->second.refusal.isEmpty()) {
            ++refused;
        }
    }
    // The backup's own notes end both the status below and the question.
    QStringList notes = backup.notes;
    if (rows.isEmpty()) {
        notes.append(tr("Backup %1 holds none of the checked terminals; nothing was restored.")
                         .arg(QDir::toNativeSeparators(path)));
        showStatus(notes.join(u'\n'));
        return;
    }
    QStringList lines;
    lines.append(tr("Restore %1 from backup %2?")
                     .arg(terminals(rows.size()), QDir::toNativeSeparators(path)));
    lines.append(tr("Only the terminal with the serial number saved for its address is written."));
    // Example: "2 terminals of them cannot be restored from this backup...".
    if (refused > 0) {
        lines.append(tr("%1 of them cannot be restored from this backup (see each row's reason).")
                         .arg(terminals(refused)));
    }
    if (notInBackup > 0) {
        lines.append(tr("%1 checked are not in this backup and are left alone.")
                         .arg(terminals(notInBackup)));
    }
    lines.append(notes);
    lines.append(tr("Their present values are saved in a new backup in %1 first.")
                     .arg(QDir::toNativeSeparators(runsFolder_)));
    if (!confirm(lines.join(u'\n'))) {
        return;
    }
    // Kept only after Yes: a later retry of this restore finds its targets here by address.
    lastRestoreTargets_.clear();
    for (const site::SiteTarget& target : targets) {
        lastRestoreTargets_.emplace(target.address, target);
    }
    startActionRun(RunKind::Restore, std::move(targets));
}

void SiteWindow::exportClicked() {
    if (run_.running()) {
        return;
    }
    // lastResults_ is filled only when an apply, restore or restart ends without a refusal.
    if (lastResults_.empty()) {
        showStatus(tr("There is no run to export yet."));
        return;
    }
    const QString path = chooseFile(FileQuestion::ExportReport);
    if (path.isEmpty()) {
        return;
    }
    // Checked before writing: the file name must be one isReportPath accepts, ending in .json or
    // .csv.
    if (!site::isReportPath(path)) {
        showStatus(tr("report %1: the file name must end in .json or .csv").arg(path));
        return;
    }
    // writeReport gives back a problem text on failure and nothing on success.
    if (auto problem = site::writeReport(path, lastResults_)) {
        showStatus(*problem);
        return;
    }
    showStatus(tr("Report exported to %1.").arg(QDir::toNativeSeparators(path)));
}

void SiteWindow::takeTargets(std::vector<site::SiteTarget> targets) {
    // runRows_[i] is the model row of runTargets_[i]. Every event index later goes through this
    // pair, so the two are always filled here together.
    runTargets_ = std::move(targets);
    runRows_.clear();
    for (const site::SiteTarget& target : runTargets_) {
        runRows_.append(model_->rowOf(target.address));
    }
    // Progress counts start again from zero for the new run.
    finishedCount_ = 0;
    progressBar_->setRange(0, static_cast<int>(runTargets_.size()));
    progressBar_->setValue(0);
    // Every row of the run shows "queued" until its thread takes it; the engine tells the rest.
    drawingBatch_ = true;
    for (const int row : runRows_) {
        model_->setStage(row, TerminalStage::Queued);
    }
    drawingBatch_ = false;
}

// Records the kind and the addresses of the run, so that retryRows later offers failed rows of
// this run only.
void SiteWindow::startActionRun(RunKind kind, std::vector<site::SiteTarget> targets) {
    takeTargets(std::move(targets));
    lastAction_ = kind;
    lastActionAddresses_.clear();
    for (const site::SiteTarget& target : runTargets_) {
        lastActionAddresses_.push_back(target.address);
    }
    const qsizetype count = runRows_.size();
    progressBar_->setFormat(tr("0 of %1 finished").arg(count));
    // A restart has its own call on run_; apply and restore both go through write with their kind.
    if (kind == RunKind::Restart) {
        run_.restart(runTargets_, applySettings(), runnerSettings(), runsFolder_);
    } else {
        run_.write(kind, runTargets_, applySettings(), runnerSettings(), runsFolder_);
    }
    showStatus(tr("Running %1 on %2...").arg(runName(kind), terminals(count)));
    updateControls();
}

// Drawing what the run reports

void SiteWindow::onEvents(const std::vector<RunEvent>& batch) {
    // Set for the whole batch, so the model's signals do not rescan for the captions on every row.
    drawingBatch_ = true;
    const RunKind kind = run_.kind();
    // Only a terminal's last stage in the batch is drawn, and none once its result is in it: a
    // batch of a large site holds several stages of each terminal, and one redraw is enough.
    std::vector<std::size_t> lastEventOf(runTargets_.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The requires-expression is checked per event type at compile time: a type with an index
        // field yields it, and one without yields SIZE_MAX, which is out of range and skipped.
        const std::size_t index = std::visit(
            [](const auto& e) -> std::size_t {
                if constexpr (requires { e.index; }) {
                    return e.index;
                } else {
                    return SIZE_MAX;
                }
            },
            batch[i]);
        // Example: a batch holding stage A of target 0, stage B of target 0 and then target 0's
        // result sets lastEventOf[0] to 2. Neither stage is drawn, only the result.
        if (index < lastEventOf.size()) {
            lastEventOf[index] = i;
        }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const RunEvent& event = batch[i];
        if (const auto* stage = std::get_if<StageEvent>(&event)) {
            if (stage->index < lastEventOf.size() && lastEventOf[stage->index] == i) {
                model_->setStage(runRows_[static_cast<qsizetype>(stage->index)], stage->stage);
            }
        } else if (const auto* finished = std::get_if<FinishedEvent>(&event)) {
            // An index with no row in the run is skipped and not counted as finished.
            if (finished->index >= static_cast<std::size_t>(runRows_.size())) {
                continue;
            }
            ++finishedCount_;
            const int row = runRows_[static_cast<qsizetype>(finished->index)];
            // The options the run meant to set on this target, needed to draw the result against
            // them.
            const OptionValues& planned = runTargets_[finished->index].desired;
            // A read's result becomes the row's plan through applyPlan; for any other kind it is
            // stored as the row's result.
            if (kind == RunKind::Read) {
                model_->applyPlan(row, finished->result, planned);
                // A read is no action: the row's state column shows its last action again.
                model_->setStage(row, TerminalStage::Finished);
            } else {
                model_->setResult(row, finished->result, planned);
            }
        } else if (const auto* tried = std::get_if<TriedEvent>(&event)) {
            // Each TriedEvent is one address tried. It counts as found only when mergeDiscovered
            // gives a non-negative value and the address answered as a terminal or as busy.
            ++triedCount_;
            if (model_->mergeDiscovered(tried->terminal) >= 0 &&
                (tried->terminal.answer == DiscoveredTerminal::Answer::Terminal ||
                 tried->terminal.answer == DiscoveredTerminal::Answer::Busy)) {
                ++foundCount_;
            }
        } else if (const auto* note = std::get_if<NoteEvent>(&event)) {
            // A note replaces the status line; it is not appended.
            showStatus(note->note);
        }
    }
    drawingBatch_ = false;
    // The bar and its text are updated once per batch, not per event.
    if (kind == RunKind::Discover) {
        progressBar_->setValue(static_cast<int>(triedCount_));
        progressBar_->setFormat(tr("%1 of %2 addresses tried · %3 found")
                                    .arg(triedCount_)
                                    .arg(progressBar_->maximum())
                                    .arg(foundCount_));
    } else {
        progressBar_->setValue(static_cast<int>(finishedCount_));
        progressBar_->setFormat(
            (kind == RunKind::Read ? tr("Reading profiles: %1 of %2") : tr("%1 of %2 finished"))
                .arg(finishedCount_)
                .arg(progressBar_->maximum()));
    }
    updateControls();
}

void SiteWindow::onEnded(const RunEnd& end) {
    QStringList lines;
    switch (end.kind) {
        // Rows of terminals that answered or were busy are collected by address; any other answer
        // is left out of the count and of the read.
        case RunKind::Discover: {
            QList<int> rows;
            for (const DiscoveredTerminal& found : end.discovered) {
                if (found.answer != DiscoveredTerminal::Answer::Terminal &&
                    found.answer != DiscoveredTerminal::Answer::Busy) {
                    continue;
                }
                if (const int row = model_->rowOf(found.address); row >= 0) {
                    rows.append(row);
                }
            }
            // Example: "Found 3 terminals in 254 addresses (stopped before the end).".
            lines.append(tr("Found %1 in %2 addresses%3.")
                             .arg(terminals(rows.size()))
                             .arg(end.discovered.size())
                             .arg(end.stopped ? tr(" (stopped before the end)") : QString()));
            showStatus(lines.join(u'\n'));
            // readProfiles starts a new run at once. It is skipped when the window is closing,
            // since a run still under way would keep the window open below.
            if (!end.stopped && !closeWhenEnded_) {
                readProfiles(rows);
            }
            break;
        }
        case RunKind::Read:
            lines.append(end.stopped ? tr("Reading the profiles was stopped.")
                                     : tr("Profiles read: %1.").arg(terminals(end.results.size())));
            showStatus(lines.join(u'\n'));
            break;
        case RunKind::Apply:
        case RunKind::Restore:
        case RunKind::Restart:
            // A refusal means the run did not start, so the earlier results, backup and report
            // stay as they were.
            if (!end.refusal.isEmpty()) {
                // Nothing ran: the rows show again what they showed before.
                for (const int row : runRows_) {
                    model_->setStage(row, TerminalStage::Finished);
                }
                lines.append(end.refusal);
                lines.append(tr("No terminal was dialled."));
            } else {
                // Kept for Export report; the backup path is also set on every row of this run.
                lastResults_ = end.results;
                lastBackupPath_ = end.backupPath;
                lastReportPath_ = end.reportPath;
                if (!end.backupPath.isEmpty()) {
                    model_->setBackup(runRows_, end.backupPath);
                    lines.append(tr("Backup: %1").arg(QDir::toNativeSeparators(end.backupPath)));
                }
                if (!end.reportPath.isEmpty()) {
                    lines.append(tr("Report: %1").arg(QDir::toNativeSeparators(end.reportPath)));
                }
                if (!end.reportProblem.isEmpty()) {
                    lines.append(end.reportProblem);
                }
                lines.append(end.notes);
                if (end.stopped) {
                    lines.append(tr("Stopped: the terminals not started were left as they were."));
                }
            }
            showStatus(lines.join(u'\n'));
            break;
    }
    updateControls();
    // Emitted after the status and controls are up to date.
    emit runEnded(end.kind);
    // closeEvent set closeWhenEnded_ and ignored the close. Now that run_ has ended, close runs
    // closeEvent again, and this time it accepts.
    if (closeWhenEnded_ && !run_.running()) {
        close();
    }
}

// Controls

void SiteWindow::setCaption(QPushButton* button, const QString& caption) {
    // updateControls runs after every batch; the text and accessible name change only when the
    // caption really differs.
    if (button->text() != caption) {
        button->setText(caption);
        button->setAccessibleName(caption);
    }
}

// Failed rows whose address was a target of the last action run: a row that failed in an earlier
// run but was not in the last one is not offered for retry.
QList<int> SiteWindow::retryRows() const {
    const std::set<QString> ranOn(lastActionAddresses_.begin(), lastActionAddresses_.end());
    QList<int> rows;
    for (const int row : model_->failedRows()) {
        if (ranOn.contains(model_->address(row))) {
            rows.append(row);
        }
    }
    return rows;
}

// Every state is derived afresh from running, the counts and lastResults_, so calling it more than
// once or in any order gives the same controls. Both counts scan the model, which is why batches
// call it only once.
void SiteWindow::updateControls() {
    const bool running = run_.running();
    const qsizetype checked = model_->checkedRows().size();
    const qsizetype failed = retryRows().size();
    setCaption(applyButton_, tr("Apply to %1 checked").arg(checked));
    setCaption(retryButton_, tr("Retry failed (%1)").arg(failed));
    applyButton_->setEnabled(!running && checked > 0);
    retryButton_->setEnabled(!running && failed > 0);
    restartButton_->setEnabled(!running && checked > 0);
    restoreButton_->setEnabled(!running && checked > 0);
    exportButton_->setEnabled(!running && !lastResults_.empty());
    discoverButton_->setEnabled(!running);
    rangeEdit_->setReadOnly(running);
    openInventoryButton_->setEnabled(!running);
    saveInventoryButton_->setEnabled(!running && model_->rowCount() > 0);
    // Stop is enabled only while a run is under way and no stop has been asked for yet.
    stopButton_->setEnabled(running && !run_.stopRequested());
    jobsSpin_->setEnabled(!running);
    // A row's role is what the run under way writes: it stays until the run has ended.
    masterAction_->setEnabled(!running);
    slaveAction_->setEnabled(!running);
    const QString counts = model_->countsText();
    countsLabel_->setText(counts);
    countsLabel_->setAccessibleName(counts.isEmpty() ? tr("No results yet") : counts);
}

// Selected rows of the proxy, or the current row when nothing is selected, mapped to model rows by
// sourceRows.
QList<int> SiteWindow::selectedRows() const {
    QModelIndexList indexes = view_->selectionModel()->selectedRows();
    if (indexes.isEmpty() && view_->currentIndex().isValid()) {
        indexes.append(view_->currentIndex());
    }
    return proxy_->sourceRows(indexes);
}

void SiteWindow::toggleCheckedOfSelection() {
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty()) {
        model_->toggleChecked(rows);
    }
}

void SiteWindow::setRoleOfSelection(Role role) {
    const QList<int> rows = selectedRows();
    // Roles stay as they are during a run, even when this is called while the actions are
    // disabled.
    if (!rows.isEmpty() && !run_.running()) {
        model_->setRole(rows, role);
    }
}

// One checkable item per model column, titled as its header and checked when the column is shown.
void SiteWindow::showColumnMenu(const QPoint& at) {
    QHeaderView* header = view_->horizontalHeader();
    QMenu menu(this);
    // Columns are logical indexes, so a column moved by dragging is still found by its model
    // number.
    for (int column = 0; column < model_->columnCount(); ++column) {
        QAction* action =
            menu.addAction(model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        // The address says which terminal a row is: it stays.
        action->setEnabled(column != SiteTableModel::AddressColumn);
        connect(action, &QAction::toggled, this, [this, header, column](bool shown) {
            header->setSectionHidden(column, !shown);
            // Saved at once, not only on close.
            saveSettings();
        });
    }
    // exec blocks until the menu closes; the menu and its actions go when the function returns.
    menu.exec(header->mapToGlobal(at));
}

void SiteWindow::showRowMenu(const QPoint& at) {
    // No menu when nothing is selected and there is no current row.
    if (selectedRows().isEmpty()) {
        return;
    }
    QMenu menu(this);
    menu.addAction(toggleCheckAction_);
    menu.addSeparator();
    menu.addAction(masterAction_);
    menu.addAction(slaveAction_);
    // The view reports the click in viewport coordinates, hence the viewport's mapToGlobal.
    menu.exec(view_->viewport()->mapToGlobal(at));
}

bool SiteWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // An open editor has the focus itself, so a Space here is meant for the check boxes.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggleCheckedOfSelection();
            // Returning true consumes the key, so the view does not act on it too.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void SiteWindow::closeEvent(QCloseEvent* event) {
    // With no run under way the close goes ahead, and the settings are saved first.
    if (!run_.running()) {
        saveSettings();
        event->accept();
        return;
    }
    // With a run under way the close is refused for now; onEnded closes the window later.
    event->ignore();
    // A second close while already waiting for the end changes nothing.
    if (closeWhenEnded_) {
        return;
    }
    const RunKind kind = run_.kind();
    // Only runs that write to terminals ask first; a discovery or a read is stopped without a
    // question.
    const bool writes =
        kind == RunKind::Apply || kind == RunKind::Restore || kind == RunKind::Restart;
    if (writes && !confirm(tr("A %1 is under way. Stop it and close? No new terminal starts; "
                              "those under way finish and enable themselves again, and the "
                              "run's report is written before the window closes.")
                               .arg(runName(kind)))) {
        return;
    }
    // Set before stopClicked, so that onEnded closes the window and does not start a profile read
    // after a discovery.
    closeWhenEnded_ = true;
    stopClicked();
    showStatus(tr("Closing once the terminals under way have finished..."));
}

}  // namespace pairvane::site_gui
