#pragma once

// The site in a window, "Pairvane Site": find the terminals (a range, or an inventory), see each
// one's profile in a table, check some, apply their role profiles, retry what failed, restart,
// restore a backup and export the report. Every run goes through the site's engine
// (site/site_engine.h), as pairvane-site's commands do, on a thread of its own (site_run.h): the
// window only draws what the engine reports and forwards the installer's presses.
//
// Names a script or a screen reader relies on: every control has a fixed objectName, and every
// button's accessible name is its caption (kept in step when a count in it changes).

#include "configuration/role_profile.h"
#include "site_gui/site_run.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace pairvane::site_gui {

class SiteTableModel;
class SiteFilterProxy;

// The files the window asks the installer for.
enum class FileQuestion {
    OpenInventory,  // an inventory CSV to load
    SaveInventory,  // where to save the table as an inventory CSV
    OpenBackup,     // the backup to restore the checked rows from
    ExportReport,   // where to export the last run's report (.json or .csv)
};

class SiteWindow : public QMainWindow {
    Q_OBJECT

public:
    // `runsFolder`: where each write run's backup and report go; empty for the default,
    // QStandardPaths::AppLocalDataLocation + "/runs".
    explicit SiteWindow(QString runsFolder = {}, QWidget* parent = nullptr);
    ~SiteWindow() override;

    // Seams, set by tests; the defaults ask through Qt's file dialogs and message boxes.
    // The file chosen, or an empty text when the installer cancelled.
    std::function<QString(FileQuestion)> chooseFile;
    // True when the installer agrees to what `question` says will happen.
    std::function<bool(const QString& question)> confirm;

    QString runsFolder() const { return runsFolder_; }
    SiteTableModel& model() { return *model_; }
    bool runRunning() const { return run_.running(); }
    // The run in the background; tests set its engine.
    SiteRun& run() { return run_; }
    // What the last apply, restore or restart did to each of its terminals.
    const std::vector<TerminalResult>& lastResults() const { return lastResults_; }
    // The report the last write run wrote into the runs folder; empty when none was.
    QString lastReportPath() const { return lastReportPath_; }
    QString lastBackupPath() const { return lastBackupPath_; }
    // The line under the table: what the window last had to say (a refused range, a note).
    QString statusText() const;

    // The presses, for the buttons and for tests alike. Each returns at once; runEnded() follows
    // when a run was started.
    void discoverClicked();
    void stopClicked();
    void openInventoryClicked();
    void saveInventoryClicked();
    void applyClicked();
    void retryClicked();
    void restartClicked();
    void restoreClicked();
    void exportClicked();

signals:
    // Once a run's last event is drawn (discover, read, apply, restore, restart).
    void runEnded(pairvane::site_gui::RunKind kind);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void restoreSettings();
    void saveSettings() const;
    void showStatus(const QString& text);

    site::RunnerSettings runnerSettings() const;
    ApplySettings applySettings() const;
    // Starts reading the profile of the given model rows (after a discover or an opened inventory).
    void readProfiles(const QList<int>& rows);
    // The targets of the run about to start, and their rows.
    void takeTargets(std::vector<site::SiteTarget> targets);
    // Starts a write run (apply, restore) or a restart on these targets.
    void startActionRun(RunKind kind, std::vector<site::SiteTarget> targets);
    QString applyQuestion(const QList<int>& rows) const;

    void onEvents(const std::vector<RunEvent>& batch);
    void onEnded(const RunEnd& end);
    // Captions, accessible names and enabled states, from the model and the run.
    void updateControls();
    void setCaption(QPushButton* button, const QString& caption);
    // The rows the last action ran on that failed in it.
    QList<int> retryRows() const;
    QList<int> selectedRows() const;
    void toggleCheckedOfSelection();
    void setRoleOfSelection(Role role);
    void showColumnMenu(const QPoint& at);
    void showRowMenu(const QPoint& at);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString runsFolder_;
    SiteTableModel* model_ = nullptr;
    SiteFilterProxy* proxy_ = nullptr;
    SiteRun run_;

    // The run under way: its targets and their model rows, by index, and what it has done so far.
    QList<int> runRows_;
    std::vector<site::SiteTarget> runTargets_;
    std::size_t triedCount_ = 0;
    std::size_t foundCount_ = 0;
    std::size_t finishedCount_ = 0;
    bool closeWhenEnded_ = false;
    bool drawingBatch_ = false;  // controls are updated once a batch, not once an event

    // The last action (apply, restore, restart): what Retry reruns, and what Export writes.
    RunKind lastAction_ = RunKind::Apply;
    std::vector<QString> lastActionAddresses_;
    std::map<QString, site::SiteTarget>
        lastRestoreTargets_;  // restore: each address's saved values
    std::vector<TerminalResult> lastResults_;
    QString lastReportPath_;
    QString lastBackupPath_;
    QString lastInventoryPath_;

    QLineEdit* rangeEdit_ = nullptr;
    QPushButton* discoverButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* openInventoryButton_ = nullptr;
    QPushButton* saveInventoryButton_ = nullptr;
    QTableView* view_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* restartButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QSpinBox* jobsSpin_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QAction* toggleCheckAction_ = nullptr;
    QAction* masterAction_ = nullptr;
    QAction* slaveAction_ = nullptr;
};

}  // namespace pairvane::site_gui
