/*
 * Tests how the command palette's catalog is built, searched and run. The catalog tests call
 * CommandCatalog directly with a fixed or real tool list. The PaletteTest ones drive a
 * CommandPaletteModel over scripted services, alone or through its view. There, typing sets the
 * query, the model filters the commands, and running one leaves requests on the navigator or the
 * scan model. The fixture's signal handlers record the order of those requests and count
 * dismissals. Catalog order matters throughout, since it decides between commands that match a
 * query equally well.
 */
#include "ShellTestSupport.h"

#include "common/TestSupport.h"

#include "engine/tools/MaintenanceTools.h"
#include "shell/AppEnvironment.h"
#include "shell/CommandCatalog.h"
#include "shell/CommandPalette.h"
#include "shell/ScanRunModel.h"
#include "ui/sheets/SheetDialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// The second and third actions are copies of the first, so they share its subtitle, icon and
// availability unless overridden. Two are available and one is not, which the size and index
// checks below depend on.
std::vector<ToolAction> tools()
{
    ToolAction trash;
    trash.id = "empty-trash";
    trash.title = "Empty Trash";
    trash.subtitle = "Permanently remove what is in the Trash";
    trash.iconName = "trash";
    trash.isAvailable = true;
    ToolAction icons = trash;
    icons.id = "fix-icons";
    icons.title = "Fix App Icons & Defaults";
    ToolAction off = trash;
    off.id = "flush-dns";
    off.title = "Flush DNS";
    off.isAvailable = false;
    return {trash, icons, off};
}

// Asks each command's matches() directly and not CommandCatalog::matching(), so the ids come back
// in catalog order, with no command moved ahead because its title holds the query.
std::vector<std::string> matchingIDs(const std::string& query)
{
    std::vector<std::string> ids;
    for (const auto& command : CommandCatalog::commands(tools()))
        if (command.matches(query))
            ids.push_back(command.id);
    return ids;
}

} // namespace

TEST(CommandCatalogTest, BuildsScanSectionsAndAvailableToolsInOrder)
{
    const auto commands = CommandCatalog::commands(tools());
    // The sum follows the catalog's layout: the scan action and the entries after it fill indices
    // 0 to 12, the two available tools 13 and 14, and the disk speed test 15. With no tools at
    // all, 13 + 1 = 14 remain.
    ASSERT_EQ(commands.size(), 13u + 2u + 1u) << "the unavailable tool is never listed";
    EXPECT_EQ(commands[0].id, "action.scan");
    EXPECT_EQ(commands[1].id, "section.halvorn");
    EXPECT_EQ(commands[5].title, "Roamglass \u2014 Optimize Internet Speed");
    EXPECT_EQ(commands[13].id, "tool.empty-trash");
    // A tool's keywords are its title in lower case, split at the spaces, followed by "tool" and
    // "run". A lone "&" stays a word of its own, as the next tool shows.
    EXPECT_EQ(commands[13].keywords, (std::vector<std::string>{"empty", "trash", "tool", "run"}));
    EXPECT_EQ(commands[13].kind, PaletteCommand::Kind(PaletteCommand::ToolKind{"empty-trash"}));
    EXPECT_EQ(commands[14].keywords,
              (std::vector<std::string>{"fix", "app", "icons", "&", "defaults", "tool", "run"}));
    EXPECT_EQ(commands[15].id, "action.diskSpeed");
    EXPECT_EQ(commands[15].kind, PaletteCommand::Kind(PaletteCommand::DiskSpeedKind{}));
    EXPECT_EQ(CommandCatalog::commands({}).size(), 14u) << "the disk speed test stays listed";
}

// Every tool the tools page offers, as the engine describes it, and the disk speed test beside
// them: each word of a tool's name finds it, and its whole name put first, so Return runs the
// tool rather than a page that only lists the name among its search words.
TEST(CommandCatalogTest, FindsEveryToolByEachWordOfItsNameAndReturnRunsTheNamedOne)
{
    TempHome home;
    // The tools get a data home inside the temporary home, no trash directories, a bus connection
    // looked up by a name that this code never opens, and an nscd path under the temporary root.
    // The list should not depend on the machine's own trash, bus or name cache.
    MaintenanceTools::Environment toolsEnv;
    toolsEnv.dataHome = home.dataHome();
    toolsEnv.trashDirectories = [] { return std::vector<platform::TrashDirectory>{}; };
    toolsEnv.resolvedBus = QDBusConnection(QStringLiteral("varnelle-no-bus"));
    toolsEnv.nscd = home.root() / "bin/nscd";
    toolsEnv.nscdSockets = {};
    auto offered = MaintenanceTools(toolsEnv).availableTools();
    ASSERT_FALSE(offered.empty());
    // The catalog leaves out unavailable tools, so without this step the loop below would skip
    // them and the count after it would fall short.
    for (auto& tool : offered)
        tool.isAvailable = true; // what this machine lacks is offered on another
    const auto commands = CommandCatalog::commands(offered);

    // This counter hides the tools() function for the rest of the test, so the fixed list cannot
    // be called from here on.
    std::size_t tools = 0;
    for (const auto& command : commands) {
        // Skipping by kind leaves the tools and the disk speed test. A command of some new kind
        // would be counted too and would break the total below.
        if (std::holds_alternative<PaletteCommand::SectionKind>(command.kind) ||
            std::holds_alternative<PaletteCommand::RunScanKind>(command.kind))
            continue;
        ++tools;
        SCOPED_TRACE(command.title);
        const QString title = QString::fromStdString(command.title);
        for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto found = CommandCatalog::matching(commands, word.toLower().toStdString());
            EXPECT_TRUE(std::find(found.begin(), found.end(), command) != found.end())
                << word.toStdString();
        }
        for (const QString& query : {title, title.toLower(), title.toUpper()}) {
            const auto found = CommandCatalog::matching(commands, query.toStdString());
            // Has to be an ASSERT, because front() on an empty vector is undefined.
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.front().id, command.id) << query.toStdString();
        }
    }
    // The extra one is the disk speed test, which is listed whether or not there are tools.
    EXPECT_EQ(tools, offered.size() + 1);

    // The rows a person reads: a tool named by the query leads, the rest follow in catalog
    // order.
    const auto ids = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const auto& command : CommandCatalog::matching(commands, query))
            out.push_back(command.id);
        return out;
    };
    // By catalog order the disk speed test would come last, after both pages. It passes
    // section.performance because its title holds the word, but not section.network, whose title
    // also ends in "Speed" and which stands earlier in the catalog.
    EXPECT_EQ(ids("speed"), (std::vector<std::string>{"section.network", "action.diskSpeed",
                                                      "section.performance"}));
    EXPECT_EQ(ids("empty trash"), (std::vector<std::string>{"tool.empty-trash", "section.tools"}));
    EXPECT_EQ(ids("trash empty").front(), "tool.empty-trash") << "the words in any order";
    EXPECT_EQ(ids("open").front(), "section.halvorn") << "no title holds it: catalog order";
    EXPECT_EQ(ids("").size(), commands.size());
    EXPECT_EQ(ids("").front(), "action.scan");
}

// Every page is found by the name the sidebar shows for it, however it is typed, and by the
// word a person uses for its subject; the page so named leads the rows.
TEST(CommandCatalogTest, FindsEveryPageByItsSidebarNameAndItsSubject)
{
    const auto commands = CommandCatalog::commands(tools());
    // Gives "nothing" when there is no match, so a failing case prints a readable value and
    // front() is never called on an empty result.
    const auto first = [&](std::string_view query) {
        const auto found = CommandCatalog::matching(commands, query);
        return found.empty() ? std::string("nothing") : found.front().id;
    };
    for (const Section section : allSections()) {
        // The length is passed along with the pointer, so the conversion does not rely on a
        // terminating null.
        const auto name = QString::fromUtf8(sidebarTitle(section).data(),
                                            qsizetype(sidebarTitle(section).size()));
        const auto page = "section." + std::string(rawValue(section));
        for (const QString& query : {name, name.toLower(), name.toUpper()}) {
            const auto found = CommandCatalog::matching(commands, query.toStdString());
            // Here the page only has to be among the results. That it leads them is checked for
            // the queries in the table below.
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const PaletteCommand& c) {
                return c.id == page;
            })) << query.toStdString();
        }
    }
    struct Case {
        std::string_view query;
        std::string_view page;
    };
    for (const auto& c : std::vector<Case>{{"roamglass", "section.network"},
                                           {"network", "section.network"},
                                           {"clutter", "section.clutter"},
                                           {"pellwick", "section.clutter"},
                                           {"duplicates", "section.clutter"},
                                           {"disk usage", "section.duskmap"},
                                           {"startup", "section.performance"},
                                           {"uninstall", "section.applications"},
                                           {"history", "section.activity"}})
        EXPECT_EQ(first(c.query), c.page) << c.query;
}

// A query is cut into pieces at white space, and a command matches when every piece is found, in
// any order and in either case. So "scan  tune" with two spaces equals "scan tune", "scan zzzz"
// finds nothing because one piece is missing, and a query of blanks alone matches all 16 commands.
// "flush dns" finds only the tools page, since the unavailable tool itself is not in the catalog.
TEST(CommandCatalogTest, MatchingRule)
{
    const auto all = CommandCatalog::commands(tools()).size();
    struct Case {
        std::string query;
        std::vector<std::string> expected; // empty: compare the count below
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"", {}, all},
        {" \t\n ", {}, all},
        {"TREEMAP", {"section.duskmap"}, 1},
        {"tune scan", {"action.scan"}, 1},
        {"scan tune", {"action.scan"}, 1},
        {"scan  tune", {"action.scan"}, 1},
        {"scan zzzz", {}, 0},
        {"flush dns", {"section.tools"}, 1},
        {"clean", {}, 0}, // inside words: counted below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto ids = matchingIDs(c.query);
        // A row with expected ids is compared as a whole list, order included, and its count is
        // not read. A row without them is checked by count alone, apart from "clean", which is
        // looked at after the loop.
        if (!c.expected.empty())
            EXPECT_EQ(ids, c.expected);
        else if (c.query != "clean")
            EXPECT_EQ(ids.size(), c.count);
    }
    const auto clean = matchingIDs("clean");
    EXPECT_NE(std::find(clean.begin(), clean.end(), "section.cleanup"), clean.end())
        << "a piece matches inside a word";
    const auto open = matchingIDs("open");
    // Twelve is the number of entries between the scan action and the first tool. The scan action
    // at index 0 does not match, so the first hit is the entry at index 1.
    EXPECT_GE(open.size(), 12u);
    EXPECT_EQ(open.front(), "section.halvorn");
}

// Members are built in the order declared, and that order is needed: the services take the engine,
// the environment takes the services, and the model keeps to the environment. The handlers are
// connected and the engine's tools filled in before load(), and the tests use the commands right
// after it without running an event loop.
struct PaletteTest : ::testing::Test {
    std::shared_ptr<ShellEngine> engine = std::make_shared<ShellEngine>();
    AppEnvironment env{scriptedServices(engine)};
    CommandPaletteModel model{env};
    std::vector<std::string> order;
    int dismissed = 0;

    PaletteTest()
    {
        QObject::connect(&model, &CommandPaletteModel::dismissRequested, [this] { ++dismissed; });
        QObject::connect(&env.navigator(), &Navigator::pendingSectionChanged,
                         [this] { order.push_back("section"); });
        QObject::connect(&env.navigator(), &Navigator::pendingToolIDChanged,
                         [this] { order.push_back("tool"); });
        QObject::connect(&env.scanRun(), &ScanRunModel::fullScanRequested,
                         [this] { order.push_back("fullScan"); });
        engine->tools = tools();
        model.load();
    }
};

TEST_F(PaletteTest, ReturnWithEmptyQueryStartsTheGuidedScanThroughTheRunModel)
{
    // With no query the rows stay in catalog order, so the first one is the scan action.
    model.runFirst();
    EXPECT_EQ(env.navigator().pendingSection(), Section::halvorn);
    EXPECT_TRUE(env.scanRun().pendingFullScanRequest());
    EXPECT_EQ(order, (std::vector<std::string>{"section", "fullScan"}));
    EXPECT_EQ(dismissed, 1);
}

TEST_F(PaletteTest, ToolCommandAsksForTheToolsPageFirst)
{
    // Built by hand rather than taken from the catalog. The id that reaches the navigator is the
    // one ToolKind carries, without the "tool." prefix of the command's own id.
    PaletteCommand tool{"tool.empty-trash",
                        "Empty Trash",
                        "",
                        "trash",
                        {},
                        PaletteCommand::ToolKind{"empty-trash"}};
    model.run(tool);
    EXPECT_EQ(order, (std::vector<std::string>{"section", "tool"}));
    EXPECT_EQ(env.navigator().pendingToolID(), "empty-trash");
    EXPECT_FALSE(env.scanRun().pendingFullScanRequest());
}

TEST_F(PaletteTest, ReturnOnANamedToolRunsItAndTheDiskSpeedTestOpensItsSheet)
{
    model.setQuery(QStringLiteral("Empty Trash"));
    model.runFirst();
    EXPECT_EQ(order, (std::vector<std::string>{"section", "tool"}));
    EXPECT_EQ(env.navigator().pendingToolID(), "empty-trash");
    EXPECT_EQ(dismissed, 1);

    // The tool run before this left a page request pending. It is cleared so that the check below
    // sees only what the disk speed command does. The dismissal count is not reset, hence 2 at the
    // end.
    env.navigator().setPendingSection(std::nullopt);
    model.setQuery(QStringLiteral("disk speed"));
    model.runFirst();
    EXPECT_TRUE(env.navigator().pendingDiskSpeed());
    EXPECT_FALSE(env.navigator().pendingSection().has_value()) << "no page change of its own";
    EXPECT_EQ(dismissed, 2);
}

TEST_F(PaletteTest, NoMatchesDoesNothingOnReturnAndShowsWhy)
{
    CommandPaletteView view(&model);
    view.resize(520, 420);
    view.show();
    view.searchField()->setText(QStringLiteral("zzzz"));
    EXPECT_TRUE(model.filtered().empty());
    // Return without a match must leave the palette open, so neither a dismissal nor a page
    // request may follow.
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(env.navigator().pendingSection().has_value());

    view.searchField()->setText(QStringLiteral("   "));
    // Blanks alone filter nothing out, while the clear button goes by the text as typed and so
    // still shows.
    EXPECT_EQ(model.filtered().size(), model.commands().size());
    EXPECT_TRUE(view.clearButton()->isVisibleTo(&view)) << "the raw text is not empty";
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view.searchField()->text().isEmpty());

    view.searchField()->setText(QStringLiteral("trash"));
    // Each row's object name is "commandPalette.result." plus the command's id, which lets one row
    // be clicked wherever it stands in the list. The click runs that row's command, not the first
    // one.
    auto* row =
        view.findChild<QAbstractButton*>(QStringLiteral("commandPalette.result.section.cleanup"));
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(env.navigator().pendingSection(), Section::cleanup);
    EXPECT_EQ(dismissed, 1);
}

// The search field tells a reader how many rows match and which one Return runs, as the rows
// change under the typing.
TEST_F(PaletteTest, TheSearchFieldSaysHowManyMatchAndWhatReturnRuns)
{
    CommandPaletteView view(&model);
    view.resize(520, 420);
    view.show();
    // Reads the front of the filtered list at the moment of the call, so it may be used only while
    // something matches. The ASSERT on the count guards its first use.
    const auto first = [&] { return QString::fromStdString(model.filtered().front().title); };
    view.searchField()->setText(QStringLiteral("zzzz"));
    EXPECT_EQ(view.searchField()->accessibleDescription(), QStringLiteral("No matches."));
    view.searchField()->setText(QStringLiteral("trash"));
    const auto trash = model.filtered().size();
    ASSERT_GE(trash, 1u);
    EXPECT_EQ(view.searchField()->accessibleDescription(),
              QStringLiteral("%1 %2. Return runs %3.")
                  .arg(trash)
                  .arg(trash == 1 ? QStringLiteral("match") : QStringLiteral("matches"))
                  .arg(first()));
    view.searchField()->clear();
    EXPECT_EQ(
        view.searchField()->accessibleDescription(),
        QStringLiteral("%1 matches. Return runs %2.").arg(model.commands().size()).arg(first()));
}

TEST_F(PaletteTest, TheSheetKeepsItsSizeAndPlaceAsResultsNarrow)
{
    SheetDialog sheet(nullptr, 520);
    // Adding the view to the sheet's layout hands it to the sheet, which deletes it. The sheet is
    // local to the test and goes before the fixture's model, so the view never outlives the model
    // it points to.
    auto* view = new CommandPaletteView(&model);
    sheet.contentLayout()->addWidget(view);
    sheet.fitHeight();
    sheet.show();
    // The scrolling checks below mean something only if the list holds more rows than fit.
    ASSERT_GT(model.commands().size(), 6u);

    // Every command: more rows than fit, so the list stops at its maximum and scrolls, ending
    // between two rows: each row is wholly in view or wholly below it, none cut in half.
    const int listHeight = view->listArea()->height();
    EXPECT_LE(listHeight, CommandPaletteView::maximumListHeight);
    EXPECT_GT(listHeight, CommandPaletteView::maximumListHeight / 2);
    // This is the object name Qt gives the viewport of every scroll area.
    QWidget* viewport =
        view->listArea()->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(viewport, nullptr);
    int below = 0;
    for (auto* row : view->findChildren<QAbstractButton*>()) {
        // The search also returns other buttons, such as the clear button, so rows are told apart
        // by name. A row scrolled out of sight still counts as visible to Qt, which is what lets
        // the rows below the edge be counted.
        if (!row->objectName().startsWith(QStringLiteral("commandPalette.result.")) ||
            !row->isVisible())
            continue;
        // The row is put in viewport coordinates. In a viewport 300 high, a 40 high row at 260 is
        // contained and one at 300 does not touch it, so both pass, while one at 280 overlaps
        // without fitting and fails.
        const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
        EXPECT_TRUE(viewport->rect().contains(at) || !viewport->rect().intersects(at))
            << row->objectName().toStdString() << " is cut by the list's bottom edge: " << at.top()
            << "+" << at.height() << " in " << viewport->height();
        below += viewport->rect().intersects(at) ? 0 : 1;
    }
    EXPECT_GT(below, 0) << "the rows under the view are there to scroll to";
    const QRect full = sheet.geometry();

    // One or two results: they stand at the top of the list, which keeps its height, and the
    // sheet neither shrinks nor moves under the person's typing.
    view->searchField()->setText(QStringLiteral("trash"));
    const auto rows = view->findChildren<QAbstractButton*>();
    ASSERT_FALSE(rows.empty());
    int lowest = 0;
    for (auto* row : rows) // the rows shown (those of the earlier list go with the event loop)
        if (row->objectName().startsWith(QStringLiteral("commandPalette.result.")) &&
            row->isVisible())
            lowest = std::max(lowest, row->geometry().bottom());
    // The value starts at 0, so anything above it proves that at least one row was shown and
    // measured.
    EXPECT_GT(lowest, 0);
    EXPECT_LT(lowest, CommandPaletteView::maximumListHeight / 2);
    EXPECT_EQ(view->listArea()->height(), listHeight);
    EXPECT_EQ(sheet.geometry(), full);
}
