// What the site window's table shows of the model: sorted by address as numbers, the filter
// chips and the search box, and the cells a screen reader walks through the view. Addresses are
// data only: nothing is dialled.

#include "site_gui/site_filter_proxy.h"
#include "site_gui/site_table_model.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QTableView>

#include <gtest/gtest.h>

namespace pairvane::site_gui {
namespace {

using namespace Qt::StringLiterals;

using Answer = DiscoveredTerminal::Answer;
using Filter = SiteFilterProxy::Filter;

// 127.79.2.0/24 is this binary's: nothing listens there, and nothing here dials.
QString addressOf(int host) {
    return QStringLiteral("127.79.2.%1").arg(host);
}

DiscoveredTerminal terminalAt(int host, const char* serial, const char* product) {
    return {addressOf(host),
            Answer::Terminal,
            QString::fromLatin1(serial),
            QString::fromLatin1(product),
            QStringLiteral("Ver 6.60"),
            {}};
}

class ProxyTest : public ::testing::Test {
protected:
    ProxyTest() { proxy.setSourceModel(&model); }

    // The addresses in the order the proxy shows them.
    QStringList shown() const {
        QStringList addresses;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            addresses.append(proxy.index(row, SiteTableModel::AddressColumn).data().toString());
        }
        return addresses;
    }

    SiteTableModel model;
    SiteFilterProxy proxy;
};

TEST_F(ProxyTest, AddressesSortAsNumbersFromTheStart) {
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(10, "SN-10", "Door"), terminalAt(9, "SN-9", "Door"),
        terminalAt(100, "SN-100", "Door"), terminalAt(2, "SN-2", "Door")});
    EXPECT_EQ(shown(), (QStringList{addressOf(2), addressOf(9), addressOf(10), addressOf(100)}));

    // A row found later takes its place; the other way round on request.
    model.mergeDiscovered(terminalAt(11, "SN-11", "Door"));
    EXPECT_EQ(shown(), (QStringList{addressOf(2), addressOf(9), addressOf(10), addressOf(11),
                                    addressOf(100)}));
    proxy.sort(SiteTableModel::AddressColumn, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (QStringList{addressOf(100), addressOf(11), addressOf(10), addressOf(9),
                                    addressOf(2)}));

    // Across octets too: 127.79.2.x before 127.79.10.x, which text order would put first.
    model.mergeDiscovered(
        DiscoveredTerminal{QStringLiteral("127.79.10.1"), Answer::Terminal, {}, {}, {}, {}});
    proxy.sort(SiteTableModel::AddressColumn, Qt::AscendingOrder);
    EXPECT_EQ(shown().last(), u"127.79.10.1");
}

TEST_F(ProxyTest, TheProfileColumnSortsByHowManyOptionsDiffer) {
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(1, "A", "Door"), terminalAt(2, "B", "Door"), terminalAt(3, "C", "Door")});
    model.setRole({0, 1, 2}, Role::Master);
    const OptionValues master = roleProfile(Role::Master);
    OptionValues twoOff = master;
    twoOff[0].value = QStringLiteral("34");
    twoOff[2].value = QStringLiteral("0");
    model.applyPlan(
        0, {addressOf(1), {}, TerminalStatus::Pending, plannedChanges(twoOff, master, false), {}},
        master);
    model.applyPlan(2, {addressOf(3), {}, TerminalStatus::Unchanged, {}, {}}, master);
    // Row 1 is never read.
    proxy.sort(SiteTableModel::ProfileColumn, Qt::AscendingOrder);
    EXPECT_EQ(shown(), (QStringList{addressOf(2), addressOf(3), addressOf(1)}));
}

// Every column sorts by what it means, not by its text: each case is a column and the order of
// the rows sorted ascending by it.
TEST_F(ProxyTest, OtherColumnsSortByWhatTheyMean) {
    QDateTime clock(QDate(2026, 12, 13), QTime(9, 0));
    model.now = [&] { return clock; };
    // Seen in the order .3, .1, .2, an hour apart.
    model.mergeDiscovered(terminalAt(3, "SN-c", "Door"));
    model.setRole({0}, Role::Master);
    model.setResult(0, {addressOf(3), {}, TerminalStatus::Done, {}, {}}, {});
    clock = clock.addSecs(3600);
    model.mergeDiscovered(terminalAt(1, "SN-a", "Door"));
    model.setResult(1, {addressOf(1), {}, TerminalStatus::Refused, {}, QStringLiteral("no")}, {});
    clock = clock.addSecs(3600);
    model.mergeDiscovered(terminalAt(2, "SN-b", "Door"));
    model.setChecked({2}, true);

    struct Case {
        SiteTableModel::Column column;
        QList<int> hosts;
    };
    const Case cases[] = {
        {SiteTableModel::CheckColumn, {1, 3, 2}},  // not checked first, then by address
        {SiteTableModel::SerialColumn, {1, 2, 3}},
        {SiteTableModel::LastSeenColumn, {3, 1, 2}},
        {SiteTableModel::StateColumn, {2, 3, 1}},  // nothing run, "done", "refused ..."
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        proxy.sort(SiteTableModel::AddressColumn, Qt::AscendingOrder);
        proxy.sort(c.column, Qt::AscendingOrder);
        QStringList expected;
        for (int host : c.hosts) {
            expected.append(addressOf(host));
        }
        EXPECT_EQ(shown(), expected);
    }
}

// The chips and the search together: each case is a chip, a search and the rows left.
TEST_F(ProxyTest, ChipsAndSearchLeaveTheRowsTheyName) {
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(1, "AX-1001", "Door Pro"), terminalAt(2, "AX-1002", "Door Pro"),
        terminalAt(3, "BQ-2001", "Clock 5"), terminalAt(4, "BQ-2002", "Clock 5"),
        terminalAt(5, "BQ-2003", "Clock 5")});
    model.setRole({0, 1, 2, 3, 4}, Role::Master);
    const OptionValues master = roleProfile(Role::Master);
    const OptionValues slave = roleProfile(Role::Slave);
    // .1 differs, .2 matches, .3 failed to write, .4 unreachable, .5 has not been read.
    model.applyPlan(
        0, {addressOf(1), {}, TerminalStatus::Pending, plannedChanges(slave, master, false), {}},
        master);
    model.applyPlan(1, {addressOf(2), {}, TerminalStatus::Unchanged, {}, {}}, master);
    model.setResult(2, {addressOf(3), {}, TerminalStatus::Refused, {}, QStringLiteral("no")},
                    master);
    model.setResult(3, {addressOf(4), {}, TerminalStatus::Unreachable, {}, QStringLiteral("t")},
                    master);

    struct Case {
        Filter filter;
        const char* search;
        QList<int> hosts;
    };
    const Case cases[] = {
        {Filter::All, "", {1, 2, 3, 4, 5}},
        {Filter::Differs, "", {1}},
        {Filter::Failed, "", {3, 4}},
        {Filter::Unreachable, "", {4}},
        // Search by serial number, product or address, in any case, spaces around ignored.
        {Filter::All, "bq-200", {3, 4, 5}},
        {Filter::All, " door pro ", {1, 2}},
        {Filter::All, "127.79.2.5", {5}},
        {Filter::All, "nothing like it", {}},
        // Both at once.
        {Filter::Failed, "BQ-2002", {4}},
        {Filter::Differs, "clock", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.filter) << " / " << c.search);
        proxy.setFilter(c.filter);
        proxy.setSearchText(QString::fromLatin1(c.search));
        QStringList expected;
        for (int host : c.hosts) {
            expected.append(addressOf(host));
        }
        EXPECT_EQ(shown(), expected);
    }
}

TEST_F(ProxyTest, ARowLeavesAndJoinsAFilterAsItsStateChanges) {
    model.mergeDiscovered(
        std::vector<DiscoveredTerminal>{terminalAt(1, "A", "Door"), terminalAt(2, "B", "Door")});
    model.setRole({0, 1}, Role::Master);
    proxy.setFilter(Filter::Failed);
    EXPECT_TRUE(shown().isEmpty());

    model.setResult(1, {addressOf(2), {}, TerminalStatus::LinkError, {}, QStringLiteral("cut")},
                    {});
    EXPECT_EQ(shown(), QStringList{addressOf(2)});
    // Retried: while it runs it is no failure, and done it stays out.
    model.setStage(1, site::TerminalStage::Writing);
    EXPECT_TRUE(shown().isEmpty());
    model.setResult(1, {addressOf(2), {}, TerminalStatus::Done, {}, {}}, roleProfile(Role::Master));
    EXPECT_TRUE(shown().isEmpty());

    // A role change makes a matching row differ, with no read in between.
    model.applyPlan(0, {addressOf(1), {}, TerminalStatus::Unchanged, {}, {}},
                    roleProfile(Role::Master));
    proxy.setFilter(Filter::Differs);
    EXPECT_TRUE(shown().isEmpty());
    model.setRole({0}, Role::Slave);
    EXPECT_EQ(shown(), QStringList{addressOf(1)});
}

TEST_F(ProxyTest, ASelectionInTheViewMapsToTheModelsRows) {
    // Added out of order, so the view's rows are not the model's.
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(30, "C", "Door"), terminalAt(10, "A", "Door"), terminalAt(20, "B", "Door")});
    // The view's first two rows (.10 and .20), every cell of them selected.
    QModelIndexList selected;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < SiteTableModel::ColumnCount; ++column) {
            selected.append(proxy.index(row, column));
        }
    }
    const QList<int> rows = proxy.sourceRows(selected);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(model.address(rows[0]), addressOf(10));
    EXPECT_EQ(model.address(rows[1]), addressOf(20));
    model.setChecked(rows, true);
    EXPECT_EQ(model.checkedRows(), (QList<int>{1, 2}));
}

// Through the view, as assistive technology walks the table: rows and cells, by name.
TEST_F(ProxyTest, AScreenReaderReadsEveryCellOfTheView) {
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{terminalAt(10, "SN-10", "Door"),
                                                          terminalAt(9, "SN-9", "Clock")});
    model.setChecked({0}, true);
    QTableView view;
    view.setModel(&proxy);
    view.resize(900, 300);
    view.show();

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 2);
    ASSERT_EQ(cells->columnCount(), SiteTableModel::ColumnCount);

    const auto name = [&](int row, int column) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
    };
    // Row 0 is .9, sorted first; its box is not checked. Row 1 is .10, checked.
    EXPECT_EQ(name(0, SiteTableModel::AddressColumn), addressOf(9));
    EXPECT_EQ(name(0, SiteTableModel::CheckColumn), u"not checked");
    EXPECT_EQ(name(1, SiteTableModel::CheckColumn), u"checked");
    EXPECT_EQ(name(1, SiteTableModel::SerialColumn), u"SN-10");
    EXPECT_EQ(name(1, SiteTableModel::ProfileColumn), u"not read");
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < SiteTableModel::ColumnCount; ++column) {
            SCOPED_TRACE(::testing::Message() << row << ", " << column);
            EXPECT_FALSE(name(row, column).isEmpty());
        }
    }
    // The column headers, as the table's children a screen reader reads before the cells; the
    // narrow check box column's header is named too.
    QStringList headers;
    for (int child = 0; child < table->childCount(); ++child) {
        QAccessibleInterface* header = table->child(child);
        if (header != nullptr && header->role() == QAccessible::ColumnHeader) {
            headers.append(header->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(headers, (QStringList{u"Checked"_s, u"Address"_s, u"Serial number"_s, u"Product"_s,
                                    u"Firmware"_s, u"Role"_s, u"Profile"_s, u"State"_s,
                                    u"Last seen"_s, u"Backup"_s}));
}

// Qt's own checker of a model's promises (rows announced before they appear, changed ranges
// inside the table, indexes that stay valid), over the model and the view's proxy through a
// session: a sweep, an inventory, a run, searching and sorting, then a fresh start.
TEST_F(ProxyTest, TheModelAndTheProxyKeepQtsModelRules) {
    static QStringList complaints;
    complaints.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                complaints.append(message);
            }
        });
    {
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        QAbstractItemModelTester modelTester(&model, Mode::Warning);
        QAbstractItemModelTester proxyTester(&proxy, Mode::Warning);

        model.mergeDiscovered(std::vector<DiscoveredTerminal>{
            terminalAt(10, "A", "Door"),
            terminalAt(9, "B", "Door"),
            {addressOf(8), Answer::Nothing, {}, {}, {}, QStringLiteral("none")}});
        model.mergeInventory({{*Ipv4Address::parse(addressOf(9)), Role::Slave, {}, {}, 2},
                              {*Ipv4Address::parse(addressOf(3)), Role::Master, {}, {}, 3}});
        proxy.setFilter(Filter::Failed);
        for (int row = 0; row < model.rowCount(); ++row) {
            model.setStage(row, site::TerminalStage::Queued);
            model.setStage(row, site::TerminalStage::Writing);
            model.setResult(row,
                            {model.address(row),
                             {},
                             row % 2 ? TerminalStatus::Done : TerminalStatus::LinkError,
                             {},
                             {}},
                            roleProfile(Role::Master));
        }
        model.setChecked({0, 1, 2}, true);
        model.setRole({0, 1, 2}, Role::Master);
        proxy.setSearchText(QStringLiteral("127.79.2.1"));
        proxy.setFilter(Filter::All);
        proxy.sort(SiteTableModel::StateColumn, Qt::DescendingOrder);
        model.setBackup({0, 2}, QStringLiteral("backup.json"));
        model.clear();
        model.mergeDiscovered(terminalAt(4, "C", "Door"));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(complaints.isEmpty())
        << complaints.size() << " complaints, the first: " << complaints.value(0).toStdString();
    EXPECT_EQ(proxy.rowCount(), 0) << "the search still hides .4";
}

}  // namespace
}  // namespace pairvane::site_gui
