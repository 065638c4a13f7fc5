// Every symbol name the vocabulary tables and the app grouping hand to the interface is one the
// symbol set draws: a name it lacks shows the neutral dotted glyph in place of its picture.
#include "core/activity/ActivityType.h"
#include "core/base/Section.h"
#include "core/process/ProcessRole.h"
#include "core/scan/ItemKind.h"
#include "engine/tools/MaintenanceTools.h"
#include "features/halvorn/HalvornModel.h"
#include "monitor/LinuxProcessIdentityResolver.h"
#include "shell/CommandCatalog.h"
#include "shell/MenuBarExtra.h"
#include "shell/OnboardingView.h"
#include "ui/controls/EmptyState.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppTheme.h"

#include "common/TestSupport.h"
#include "core/ScriptedEngine.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <string>
#include <utility>
#include <vector>

namespace varnelle {
namespace {

// (where the name comes from, the name)
using Source = std::pair<std::string, std::string>;

std::vector<Source> namesHandedOut(const test::TempHome& home)
{
    std::vector<Source> names;
    const auto add = [&](std::string from, std::string_view name) {
        names.emplace_back(std::move(from), std::string(name));
    };
    for (const Section s : allSections())
        add("section " + std::string(rawValue(s)), symbolName(s));
    for (const auto& k : kItemKinds)
        add("item kind " + std::string(k.rawValue), k.symbolName);
    for (const auto& t : kActivityTypes)
        add("activity type " + std::string(t.rawValue), t.symbolName);
    for (const auto& r : kProcessRoles)
        add("process role " + std::string(r.rawValue), r.symbolName);
    for (const std::string_view name : LinuxProcessIdentityResolver::symbolNames())
        add("app group", name);
    for (const auto& a : kHalvornQuickActions)
        add("quick action " + std::string(a.rawValue), a.systemImage);
    for (const auto& t : kAppThemes)
        add("theme", t.symbolName);
    for (const auto kind : {EmptyStateContent::Kind::clean, EmptyStateContent::Kind::unavailable,
                            EmptyStateContent::Kind::info})
        add("empty state", EmptyStateContent::defaultSymbol(kind));
    for (const auto& page : OnboardingView::pages)
        add("introduction page", page.symbol);

    // The tools as the engine offers them, and the palette's commands built over them.
    MaintenanceTools::Environment env;
    env.dataHome = home.dataHome();
    env.trashDirectories = [] { return std::vector<platform::TrashDirectory>{}; };
    env.resolvedBus = QDBusConnection(QStringLiteral("varnelle-no-bus"));
    env.nscd = home.root() / "bin/nscd";
    env.nscdSockets = {};
    const std::vector<ToolAction> tools = MaintenanceTools(env).availableTools();
    for (const auto& tool : tools)
        add("tool " + tool.id, tool.iconName);
    for (const auto& command : CommandCatalog::commands(tools))
        add("command " + command.id, command.symbol);

    // The menu bar's icon before the protection watch has measured anything.
    MenuBarModel menuBar(std::make_shared<test::ScriptedEngine>());
    add("menu bar", menuBar.symbolName());
    return names;
}

TEST(SymbolsInUse, EveryNameHandedOutIsInTheSymbolSet)
{
    test::TempHome home;
    const auto names = namesHandedOut(home);
    ASSERT_GT(names.size(), 60u);
    for (const auto& [from, name] : names)
        EXPECT_TRUE(SymbolCatalog::contains(name)) << from << ": \"" << name << "\"";
    // The app grouping's system group draws a gear, not the neutral glyph.
    EXPECT_EQ(LinuxProcessIdentityResolver::symbol("kernel", std::nullopt), "gearshape");
    EXPECT_FALSE(SymbolCatalog::resourcePath("gearshape").endsWith(QStringLiteral("_unknown.svg")));
}

} // namespace
} // namespace varnelle
