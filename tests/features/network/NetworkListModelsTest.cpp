/*
 * Tests the list models behind the network page, which take a whole new state on each refresh and
 * work out what changed. Rows are identified by app, or by pid and start time, and the tests check
 * that persistent indexes follow those keys when rows move, come or go. ChangedRows records the
 * repaint signals, so the tests can tell a single changed row from a full redraw. The helpers
 * build processes and apps with derived figures, and QAbstractItemModelTester watches several of
 * the models for broken signals.
 */
#include "features/network/NetworkListModels.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace varnelle {
namespace {

const Date started = Date(std::chrono::seconds(1'700'000'000));

// The rate is a tenth of the bytes in whole numbers, so 20 bytes give 2 bytes/s, and so do 25. The
// start time is part of a row's identity; leaving since out gives processes with the same pid the
// same identity.
NetworkProcessUsage process(std::int32_t pid, std::string name, std::int64_t bytes,
                            Date since = started)
{
    return NetworkProcessUsage::make("pid:" + std::to_string(pid), pid, std::move(name), bytes, 0,
                                     NetworkThroughput::make(bytes / 10, 0), 1, true, since);
}

// The id serves as the name too, and the download total is the sum over the processes: 100 and 900
// make 1000. The list must not be empty, because front() is read from it.
NetworkAppUsage app(std::string id, std::vector<NetworkProcessUsage> processes,
                    bool terminable = true)
{
    std::int64_t down = 0;
    for (const auto& p : processes)
        down += p.downloadBytes;
    return NetworkAppUsage::make(id, id, std::nullopt, "app", std::nullopt, down, 0,
                                 NetworkThroughput::make(down / 10, 0), processes.front().name, 1,
                                 processes, terminable, std::nullopt);
}

// Reads the keys through the model's public data() call, one for each visible row, so an opened
// app contributes its process rows as well.
std::vector<std::string> keys(const NetworkAppListModel& model)
{
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(
            model.index(row).data(NetworkKeyedListModel::KeyRole).toString().toStdString());
    return out;
}

// Rows follow what they show: a refresh that reorders, drops and adds apps moves the persistent
// indexes (a view's current row, a screen reader's place) with their app, and never resets.
TEST(NetworkAppListModel, RowsFollowTheirAppThroughEveryChange)
{
    NetworkAppListModel model;
    // In Fatal mode the tester aborts the run as soon as the model announces an insertion, move or
    // removal that doesn't match its rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    // Counted because a reset would throw away all persistent indexes, even if the rows came out
    // right afterwards.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    NetworkAppListModel::State state;
    const auto firefox = app("firefox", {process(1, "firefox", 100), process(2, "web", 900)});
    const auto steam = app("steam", {process(3, "steam", 500)});
    const auto mail = app("mail", {process(4, "mail", 50)});
    state.apps = {steam, firefox, mail};
    state.canStop = true;
    model.setState(state);
    EXPECT_EQ(keys(model), (std::vector<std::string>{"app:steam", "app:firefox", "app:mail"}));
    const QPersistentModelIndex onFirefox(model.index(1));
    const QPersistentModelIndex onMail(model.index(2));

    // Firefox moves up and opens; mail leaves; a newcomer comes in between.
    const auto chat = app("chat", {process(5, "chat", 70)});
    state.apps = {firefox, chat, steam};
    state.expanded = {"firefox"};
    model.setState(state);
    // Built with an empty name and no bytes and still expected to match, so neither enters the
    // key: pid, start time and the owning app do.
    const auto processKey = [](std::int32_t pid) {
        return "process:firefox:" + NetworkKeyedListModel::processKey(process(pid, "", 0));
    };
    // Process 2 comes before process 1 although the app lists them the other way round: it has 900
    // bytes against 100.
    EXPECT_EQ(keys(model), (std::vector<std::string>{"app:firefox", processKey(2), processKey(1),
                                                     "app:chat", "app:steam"}));
    EXPECT_EQ(onFirefox.row(), 0);
    EXPECT_FALSE(onMail.isValid());
    EXPECT_EQ(resets, 0);
    // The two open process rows count: firefox is 0, its processes 1 and 2, chat 3 and steam 4. An
    // app that has left yields an empty result.
    EXPECT_EQ(model.rowOfApp("steam"), 4);
    EXPECT_FALSE(model.rowOfApp("mail"));

    // A pid that names a newer process is another row.
    auto reused = firefox;
    // Entry 0 of the app is pid 1, but it is shown in row 2, below the busier pid 2. That is why
    // the check reads the key at index 2.
    reused.processes[0] = process(1, "firefox", 100, started + std::chrono::hours(1));
    state.apps = {reused, chat, steam};
    model.setState(state);
    EXPECT_NE(keys(model)[2], processKey(1));
    EXPECT_EQ(onFirefox.row(), 0);
}

TEST(NetworkAppListModel, PicksAreCheckStatesNamedWithTheirApp)
{
    NetworkAppListModel model;
    std::vector<std::string> asked;
    // The model asks for a pick through this signal and doesn't carry it out itself. The selection
    // changes when the owner passes a new state.
    QObject::connect(&model, &NetworkAppListModel::pickRequested,
                     [&](const std::string& id) { asked.push_back(id); });
    NetworkAppListModel::State state;
    state.apps = {app("<b>firefox</b>", {process(1, "firefox", 100)}),
                  app("init", {process(2, "init", 10)}, false)};
    state.canStop = true;
    state.selection = {"<b>firefox</b>"};
    model.setState(state);
    const auto firefox = model.index(0);
    const auto init = model.index(1);
    EXPECT_EQ(firefox.data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(init.data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_TRUE(model.flags(firefox) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(init) & Qt::ItemIsUserCheckable); // may not be stopped
    // Outside names stay plain text in what a screen reader hears.
    EXPECT_TRUE(firefox.data(Qt::AccessibleTextRole).toString().startsWith("<b>firefox</b>, "));
    EXPECT_TRUE(firefox.data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .startsWith("Pick <b>firefox</b> with Space"));

    // The first call asks for the change but leaves the row checked, as no new state arrives. The
    // second therefore finds nothing to change and emits nothing, though it still returns true.
    // With the refusal for init, that leaves one request in asked.
    EXPECT_TRUE(model.setData(firefox, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model.setData(firefox, Qt::Checked, Qt::CheckStateRole)); // already picked
    EXPECT_FALSE(model.setData(init, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(asked, std::vector<std::string>{"<b>firefox</b>"});

    // Without stopping there is nothing to pick.
    state.canStop = false;
    model.setState(state);
    // An invalid value means no checkbox at all, which is different from Unchecked.
    EXPECT_FALSE(firefox.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(firefox) & Qt::ItemIsUserCheckable);
}

// The rows a view is told to draw again: each dataChanged as its first and last row.
class ChangedRows {
public:
    // The connection captures this and lasts as long as the model, so the recorder must not be
    // moved, or destroyed while the model can still emit.
    explicit ChangedRows(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             m_runs.emplace_back(first.row(), last.row());
                         });
    }
    // Hands over the recorded runs and empties the list, so the next call reports just what came
    // after this one.
    std::vector<std::pair<int, int>> take() { return std::exchange(m_runs, {}); }

private:
    std::vector<std::pair<int, int>> m_runs;
};

// A refresh repaints the rows that show something new, not every row; what every row draws
// (the busiest app's total that scales the bars, whether stops are offered) repaints them all.
TEST(NetworkAppListModel, ARefreshRedrawsOnlyTheRowsThatChanged)
{
    NetworkAppListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ChangedRows changed(model);
    const auto steam = app("steam", {process(3, "steam", 500)});
    const auto firefox = app("firefox", {process(1, "firefox", 100), process(2, "web", 90)});
    const auto mail = app("mail", {process(4, "mail", 50)});
    NetworkAppListModel::State state;
    state.apps = {steam, firefox, mail};
    state.maxTotal = 500;
    state.canStop = true;
    model.setState(state);
    // Drops whatever the first fill signalled, so the cases start from an empty record.
    changed.take();

    const std::vector<std::pair<int, int>> none;
    // The cases build on one another, as they all change the same state. From "an app opened"
    // onwards there are five rows: steam 0, firefox 1, its processes 2 and 3, and mail 4, hence
    // the {0, 4} for a full redraw.
    struct Case {
        const char* what;
        std::function<void(NetworkAppListModel::State&)> change;
        std::vector<std::pair<int, int>> redrawn;
    } cases[] = {
        {"nothing new", [](auto&) {}, none},
        {"one app's bytes",
         [&](auto& s) {
             // The app's total goes from 190 to 240 while maxTotal stays at 500, so the other bars
             // keep their scale and row 1 alone is redrawn.
             s.apps[1] = app("firefox", {process(1, "firefox", 150), process(2, "web", 90)});
         },
         {{1, 1}}},
        {"a pick", [](auto& s) { s.selection = {"mail"}; }, {{2, 2}}},
        // Firefox opens: its process rows come in under it, drawn by their insertion.
        {"an app opened", [](auto& s) { s.expanded = {"firefox"}; }, {{1, 1}}},
        {"the scale", [](auto& s) { s.maxTotal = 600; }, {{0, 4}}},
        {"stops", [](auto& s) { s.canStop = false; }, {{0, 4}}},
        {"two apps apart",
         [&](auto& s) {
             // Rows 0 and 4 change and must be announced as two runs; a single run from 0 to 4
             // would also repaint the three rows between them.
             s.apps[0] = app("steam", {process(3, "steam", 510)});
             s.apps[2] = app("mail", {process(4, "mail", 60)});
         },
         {{0, 0}, {4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(state);
        model.setState(state);
        EXPECT_EQ(changed.take(), c.redrawn);
    }
}

TEST(NetworkProcessListModel, KeyedByPidAndStartTime)
{
    NetworkProcessListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The last argument names the pids being stopped. Pid 2 is in it, which makes its row busy and
    // ends its spoken text with "stopping".
    model.setProcesses({process(1, "a", 10), process(2, "b", 20)}, true, {2});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.row(1).isBusy);
    EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(),
              "b, pid 2 · 1 conn · 2\u00A0bytes/s, 20\u00A0bytes down, 0\u00A0bytes up, stopping");
    const QPersistentModelIndex b(model.index(1));
    // Pid 2 moves to the top and its index follows. Pid 1 returns with a later start time, so it
    // counts as a new process, yet there are still two rows.
    model.setProcesses({process(2, "b", 20), process(1, "a", 10, started + std::chrono::hours(1))},
                       true, {});
    EXPECT_EQ(b.row(), 0);
    EXPECT_EQ(model.rowCount(), 2);

    // Only a row that shows something new is drawn again, unless stops come or go.
    ChangedRows changed(model);
    const auto a = process(1, "a", 10, started + std::chrono::hours(1));
    // The rate stays at 2 bytes/s, since 25 / 10 rounds down, but the total differs from 20, which
    // is enough to redraw row 0. Row 1 gets equal values and stays quiet.
    model.setProcesses({process(2, "b", 25), a}, true, {});
    EXPECT_EQ(changed.take(), (std::vector<std::pair<int, int>>{{0, 0}}));
    // The figures are the same and just the stop flag changes, which affects what both rows offer.
    model.setProcesses({process(2, "b", 25), a}, false, {});
    EXPECT_EQ(changed.take(), (std::vector<std::pair<int, int>>{{0, 1}}));
    // With no traffic the rate is left out of the text altogether instead of being shown as zero.
    EXPECT_EQ(NetworkProcessListModel::detailText(process(9, "x", 0)), "pid 9 · 1 conn");
}

} // namespace
} // namespace varnelle
