/*
 * These tests pin how a section's page mode is stored, shared, switched and dropped. The mode is a
 * string in a UserDefaults store under a key per section, and SectionPageMode objects on the same
 * store read it back, so a write through one shows up in the other. PageModeToggle writes through
 * such an object and follows it when the key is removed. PageModeReset removes keys on leaving a
 * section or at launch, unless the user's choice is remembered. The launch reset runs once per
 * process, so test order matters wherever a stored value must survive construction.
 */
#include "ui/page/PageMode.h"

#include "core/settings/UserDefaults.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

namespace varnelle {
namespace {

TEST(PageMode, RawValuesAndKeys)
{
    EXPECT_EQ(pageModeFromRaw("simple"), PageMode::simple);
    EXPECT_EQ(pageModeFromRaw("advanced"), PageMode::advanced);
    // Matching is exact and case-sensitive: a capitalised or empty string gives no mode rather
    // than a default, leaving the fallback to the caller.
    EXPECT_FALSE(pageModeFromRaw("Advanced").has_value());
    EXPECT_FALSE(pageModeFromRaw("").has_value());
    EXPECT_EQ(pageModeStorageKey(Section::cloudCleanup), "varnelle.pageMode.cloudCleanup");
    EXPECT_EQ(PageModeReset::sections(Section::halvorn), std::vector<Section>{Section::halvorn});
}

TEST(PageMode, ResetOnLeaving)
{
    struct Case {
        std::optional<std::string> stored;
        bool busy, remembered;
        bool removed;
    };
    // Removal needs a stored value, no work in progress and no remembered choice. The second row
    // shows that the value itself doesn't matter: a stored "simple" is dropped just like
    // "advanced".
    const Case cases[] = {
        {"advanced", false, false, true},
        {"simple", false, false, true}, // toggled to Advanced and back
        {std::nullopt, false, false, false},
        {"advanced", true, false, false},
        {"advanced", false, true, false},
    };
    for (const Case& c : cases) {
        auto defaults = UserDefaults::inMemory();
        const std::string key = pageModeStorageKey(Section::duskmap);
        if (c.stored)
            defaults->setString(key, *c.stored);
        // A second section's key acts as a control, so a reset that wiped too much would fail the
        // last check of the loop.
        defaults->setString(pageModeStorageKey(Section::tools), "advanced");
        const auto removed =
            PageModeReset::resetOnLeaving(Section::duskmap, c.busy, c.remembered, *defaults);
        EXPECT_EQ(removed.size(), c.removed ? 1u : 0u);
        // The key survives only if it was there and was kept. The busy row gives true && !false,
        // so it stays; the nullopt row gives false, with nothing reported as removed.
        EXPECT_EQ(defaults->contains(key), c.stored.has_value() && !c.removed);
        EXPECT_TRUE(defaults->contains(pageModeStorageKey(Section::tools))); // not the one left
    }
}

TEST(PageMode, LaunchResetDropsEveryKeyUnlessRemembered)
{
    auto defaults = UserDefaults::inMemory();
    for (Section s : allSections())
        defaults->setString(pageModeStorageKey(s), "advanced");
    // With the memory flag on, the launch reset must leave the keys alone; the same store is then
    // reset again with the flag off, so the flag alone decides the outcome.
    defaults->setBool(AdvancedViewMemory::storageKey, true);
    PageModeReset::resetAtLaunch(*defaults);
    for (Section s : allSections())
        EXPECT_TRUE(defaults->contains(pageModeStorageKey(s)));
    defaults->setBool(AdvancedViewMemory::storageKey, false);
    PageModeReset::resetAtLaunch(*defaults);
    for (Section s : allSections())
        EXPECT_FALSE(defaults->contains(pageModeStorageKey(s)));
}

TEST(PageMode, StoredModeIsSharedAndUnknownValuesReadSimple)
{
    // Built before the store below is filled, so the once-per-process reset is spent on a
    // throwaway store. Otherwise, when this test runs by itself, constructing a could wipe the
    // "advanced" it is about to read.
    SectionPageMode first(Section::network, UserDefaults::inMemory()); // the launch reset ran
    auto defaults = UserDefaults::inMemory();
    defaults->setString(pageModeStorageKey(Section::cleanup), "advanced");
    SectionPageMode a(Section::cleanup, defaults);
    EXPECT_EQ(a.mode(), PageMode::advanced); // the reset runs once per process, not per page
    SectionPageMode b(Section::cleanup, defaults);
    // The spy watches b while a is changed, so the signal has to travel through the shared store,
    // and exactly once.
    QSignalSpy spy(&b, &SectionPageMode::modeChanged);
    a.setMode(PageMode::simple);
    EXPECT_EQ(b.mode(), PageMode::simple);
    EXPECT_EQ(spy.count(), 1);
    defaults->setString(pageModeStorageKey(Section::cleanup), "Advanced");
    EXPECT_EQ(b.mode(), PageMode::simple);
    // A value of the wrong type under the key reads as simple too, as does a missing key after the
    // reset below.
    defaults->setBool(pageModeStorageKey(Section::cleanup), true);
    EXPECT_EQ(b.mode(), PageMode::simple);
    PageModeReset::resetOnLeaving(Section::cleanup, false, false, *defaults);
    EXPECT_EQ(b.mode(), PageMode::simple);
}

TEST(PageMode, ToggleWritesAndAnnouncesOnlyOnChange)
{
    test::UiHarness ui;
    auto defaults = UserDefaults::inMemory();
    SectionPageMode mode(Section::tools, defaults);
    auto* toggle = new PageModeToggle(&mode, ui.root.get());
    ui.root->show();
    QSignalSpy announced(toggle, &PageModeToggle::announced);
    int writes = 0;
    QObject::connect(defaults.get(), &UserDefaults::changed, [&] { ++writes; });

    // Nothing is stored yet, so the mode is already simple; clicking the chosen segment must
    // neither write nor announce, yet it must stay checked.
    QTest::mouseClick(toggle->segment(PageMode::simple), Qt::LeftButton);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_TRUE(toggle->segment(PageMode::simple)->isChecked());

    QTest::mouseClick(toggle->segment(PageMode::advanced), Qt::LeftButton);
    EXPECT_EQ(mode.mode(), PageMode::advanced);
    EXPECT_EQ(writes, 1);
    // Asserted rather than expected, because the next line indexes the first announcement.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced[0][0].toString(), "Advanced view");
    EXPECT_TRUE(toggle->segment(PageMode::advanced)->isChecked());
    EXPECT_FALSE(toggle->segment(PageMode::simple)->isChecked());
    EXPECT_EQ(toggle->accessibleDescription(), "Advanced");

    // The shell drops the mode on leaving: the toggle follows the store.
    PageModeReset::resetOnLeaving(Section::tools, false, false, *defaults);
    EXPECT_TRUE(toggle->segment(PageMode::simple)->isChecked());
}

// A screen reader hears one choice of two, and switching it there switches the page.
TEST(PageMode, AScreenReaderHearsOneOfTwoAndSwitchesThePage)
{
    test::UiHarness ui;
    auto defaults = UserDefaults::inMemory();
    SectionPageMode mode(Section::tools, defaults);
    auto* toggle = new PageModeToggle(&mode, ui.root.get());
    ui.root->show();
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Page detail");
    EXPECT_EQ(group->text(QAccessible::Value), "Simple");

    QAccessibleInterface* advanced =
        QAccessible::queryAccessibleInterface(toggle->segment(PageMode::advanced));
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(advanced->role(), QAccessible::RadioButton);
    EXPECT_EQ(advanced->text(QAccessible::Name), "Advanced view");
    EXPECT_FALSE(advanced->state().checked);
    QAccessibleActionInterface* actions = advanced->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Guards the first() calls below, which need a non-empty list.
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().first());
    EXPECT_EQ(mode.mode(), PageMode::advanced);
    EXPECT_TRUE(toggle->segment(PageMode::advanced)->isChecked());
    EXPECT_FALSE(toggle->segment(PageMode::simple)->isChecked());
    // The group interface was fetched before the switch, so its value must be read live from the
    // toggle, not captured at query time.
    EXPECT_EQ(group->text(QAccessible::Value), "Advanced");

    // Doing it again on the chosen one changes nothing.
    actions->doAction(actions->actionNames().first());
    EXPECT_EQ(mode.mode(), PageMode::advanced);
    EXPECT_TRUE(toggle->segment(PageMode::advanced)->isChecked());
}

} // namespace
} // namespace varnelle
