// What a screen reader hears from the components, read through Qt's accessibility layer.

#include "ui/accessibility/AccessibleElement.h"
#include "ui/charts/ScoreRing.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/SidebarScanProgress.h"
#include "ui/controls/StatTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/ShadowCaster.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

QAccessibleInterface* element(QWidget* w)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    EXPECT_NE(i, nullptr);
    return i;
}

// The page shown is the row a reader hears checked: readers say a radio button's checked state,
// not a button's selected one.
TEST(AccessibilityTest, SidebarRowsAreRadioButtonsCheckedForThePageShownWithRunningAsTheirValue)
{
    UiHarness ui;
    auto* row = new SidebarItem(Section::halvorn, true, true, ui.root.get(), &ui.driver);
    QAccessibleInterface* a = element(row);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), row->accessibleName());
    EXPECT_EQ(a->text(QAccessible::Value), QString("Running"));
    EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
    row->setSelected(false);
    row->setShowsActivityBadge(false);
    EXPECT_FALSE(a->state().checked);
    EXPECT_TRUE(a->text(QAccessible::Value).isEmpty());
    // Pressing through the interface is a click.
    int clicks = 0;
    QObject::connect(row, &QAbstractButton::clicked, [&] { ++clicks; });
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST(AccessibilityTest, ChipsAreButtonsOnlyWithAnAction)
{
    UiHarness ui;
    auto* label = new GlassChip("Cached", std::nullopt, false, nullptr, ui.root.get());
    auto* toggle = new GlassChip(
        "Large files", std::nullopt, true, [] {}, ui.root.get());
    EXPECT_EQ(element(label)->role(), QAccessible::StaticText);
    EXPECT_FALSE(element(label)->state().checkable);
    EXPECT_EQ(element(label)->text(QAccessible::Name), QString("Cached"));
    EXPECT_EQ(element(toggle)->role(), QAccessible::Button);
    EXPECT_TRUE(element(toggle)->state().checked);
    toggle->setOn(false);
    EXPECT_FALSE(element(toggle)->state().checked);
}

TEST(AccessibilityTest, TextsAreReadInOrder)
{
    UiHarness ui;
    auto* tile = new StatTile("Downloads", "2.1 GB", QString("+300 MB"), true, ui.root.get());
    EXPECT_EQ(element(tile)->text(QAccessible::Name), QString("Downloads, 2.1 GB, +300 MB"));
    tile->setValue("2.4 GB");
    tile->setDelta(std::nullopt, std::nullopt);
    EXPECT_EQ(element(tile)->text(QAccessible::Name), QString("Downloads, 2.4 GB"));

    auto* header =
        new SectionHeader(QString("Varnelle"), "Cleanup", QString("Free up space"), ui.root.get());
    EXPECT_EQ(element(header)->text(QAccessible::Name),
              QString("Varnelle, Cleanup, Free up space"));
    auto* bare = new SectionHeader(std::nullopt, "Cleanup", std::nullopt, ui.root.get());
    EXPECT_EQ(element(bare)->text(QAccessible::Name), QString("Cleanup"));
}

// Words a reader is told are showing can be seen: those scrolled out of their view, and those
// wholly under a widget drawn over the page (the orb's dock), are not showing; words only partly
// under it still are.
TEST(AccessibilityTest, WordsCoveredOrScrolledAwayAreNotShowing)
{
    UiHarness ui(ThemeColors::light(), {400, 300});
    auto* view = new QScrollArea(ui.root.get());
    view->setGeometry(0, 0, 400, 300);
    auto* content = new QWidget;
    content->resize(380, 1000);
    view->setWidget(content);
    // Covers the band from 200 to 260 across the middle of the view, masked to a disc-like band
    // as the dock is, so only what lies inside the mask is hidden.
    auto* cover = new QWidget(ui.root.get());
    cover->setGeometry(50, 200, 300, 60);
    cover->setMask(QRegion(0, 0, 300, 60));
    markCoversWhatLiesBeneath(cover);
    struct Case {
        const char* words;
        QRect at; // in the content
        bool showing;
    };
    const Case cases[] = {
        {"in view", {10, 20, 200, 20}, true},
        {"under the cover", {100, 220, 200, 20}, false},
        {"partly under the cover", {10, 220, 200, 20}, true},
        {"below the view", {10, 600, 200, 20}, false},
    };
    std::vector<ThemedText*> texts;
    for (const auto& c : cases) {
        auto* text = new ThemedText(
            QString::fromUtf8(c.words), AppFont::body(), [](const ThemeColors& t) { return t.fg; },
            content);
        text->setGeometry(c.at);
        texts.push_back(text);
    }
    ui.root->show();
    cover->raise();
    for (std::size_t k = 0; k < texts.size(); ++k)
        EXPECT_EQ(!element(texts[k])->state().offscreen, cases[k].showing) << cases[k].words;

    // Scrolled, what was below comes into view and what was in view leaves it.
    view->verticalScrollBar()->setValue(500);
    EXPECT_TRUE(element(texts[0])->state().offscreen);
    EXPECT_FALSE(element(texts[3])->state().offscreen);
    // A cover that is hidden hides nothing.
    view->verticalScrollBar()->setValue(0);
    cover->hide();
    EXPECT_FALSE(element(texts[1])->state().offscreen);
}

// What is not on screen is not showing, whatever kind of widget it is: words, buttons the
// application draws (a review's row, a tool's tile), the plain widgets that hold them, beneath a
// scroll area's edge, wholly under the orb's dock or inside a tile that is not drawn.
TEST(AccessibilityTest, EveryKindOfWidgetOutOfSightIsNotShowing)
{
    UiHarness ui(ThemeColors::light(), {400, 300});
    auto* view = new QScrollArea(ui.root.get());
    view->setGeometry(0, 0, 400, 300);
    auto* content = new QWidget;
    content->resize(380, 1000);
    view->setWidget(content);
    auto* dock = new QWidget(ui.root.get());
    dock->setGeometry(0, 200, 400, 100);
    markCoversWhatLiesBeneath(dock);
    auto* hiddenTile = new QWidget(content);
    hiddenTile->setGeometry(0, 20, 380, 100);

    using Make = std::function<QWidget*(QWidget*)>;
    const std::pair<const char*, Make> kinds[] = {
        {"words",
         [](QWidget* p) {
             return new ThemedText(
                 QStringLiteral("Cache"), AppFont::body(),
                 [](const ThemeColors& c) { return c.fg; }, p);
         }},
        {"a button",
         [](QWidget* p) {
             return new ThemedButton(QStringLiteral("Run"), ButtonStyle::primary, p);
         }},
        {"a review's row",
         [](QWidget* p) {
             ScanItem item;
             item.id = "a";
             item.displayName = "example-viewer";
             item.bytes = 2048;
             item.isRemovable = true;
             return new CleanupReviewRow(item, p);
         }},
        {"a plain holder", [](QWidget* p) { return new QWidget(p); }},
    };
    struct Place {
        const char* where;
        QWidget* parent;
        QRect at;
        bool showing;
    };
    const Place places[] = {
        {"in view", content, {10, 140, 200, 40}, true},
        {"beneath the scroll area's edge", content, {10, 640, 200, 40}, false},
        {"under the dock", content, {10, 230, 200, 40}, false},
        {"in a tile not drawn", hiddenTile, {10, 10, 200, 40}, false},
    };
    std::vector<std::tuple<std::string, QWidget*, bool>> made;
    for (const auto& [kind, make] : kinds)
        for (const Place& place : places) {
            QWidget* w = make(place.parent);
            w->setGeometry(place.at);
            made.emplace_back(std::string(kind) + " " + place.where, w, place.showing);
        }
    ui.root->show();
    dock->raise();
    hiddenTile->hide();
    for (const auto& [what, w, showing] : made) {
        const QAccessible::State s = element(w)->state();
        EXPECT_EQ(!s.invisible && !s.offscreen, showing) << what;
    }
    // Scrolled, the row beneath the edge comes into view.
    view->verticalScrollBar()->setValue(500);
    for (const auto& [what, w, showing] : made)
        if (what.find("beneath") != std::string::npos)
            EXPECT_FALSE(element(w)->state().offscreen) << what;
}

// A button the application draws reads as Qt reads a button: its role by what it does, its
// words, its checked state and Qt's press and toggle.
TEST(AccessibilityTest, DrawnButtonsReadAsButtons)
{
    UiHarness ui;
    auto* run =
        new ThemedButton(QStringLiteral("Save && Close"), ButtonStyle::primary, ui.root.get());
    ui.root->show();
    QAccessibleInterface* a = element(run);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Save & Close"));
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_EQ(a->actionInterface()->actionNames().value(0),
              QAccessibleActionInterface::pressAction());
    QSignalSpy clicks(run, &QAbstractButton::clicked);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(clicks.wait(2000));

    run->setCheckable(true);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->actionInterface()->actionNames().value(0),
              QAccessibleActionInterface::toggleAction());
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
    run->setAutoExclusive(true);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
}

TEST(AccessibilityTest, GaugesCarryTheirNumberAsAValue)
{
    UiHarness ui;
    auto* ring = new ScoreRing(72, HealthStatus::attention, 120, QString("Act soon"), ui.root.get(),
                               &ui.driver);
    QAccessibleInterface* r = element(ring);
    EXPECT_EQ(r->text(QAccessible::Name), QString("Health score 72 out of 100, Needs attention"));
    ASSERT_NE(r->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(r->valueInterface()->currentValue().toDouble(), 72);
    EXPECT_DOUBLE_EQ(r->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(r->valueInterface()->maximumValue().toDouble(), 100);
    ring->setScore(40, HealthStatus::critical);
    EXPECT_DOUBLE_EQ(r->valueInterface()->currentValue().toDouble(), 40);

    auto* footer =
        new SidebarScanProgress(SidebarScanProgress::Status("Pellwick", 0.25), ui.root.get());
    ui.root->show(); // a hidden window's elements are all invisible
    QAccessibleInterface* f = element(footer);
    EXPECT_EQ(f->role(), QAccessible::ProgressBar);
    EXPECT_FALSE(f->state().invisible);
    EXPECT_DOUBLE_EQ(f->valueInterface()->currentValue().toDouble(), 25);
    footer->setStatus(std::nullopt);
    EXPECT_TRUE(f->state().invisible); // an empty footer is not there for a listener
    EXPECT_EQ(f->valueInterface(), nullptr);
}

TEST(AccessibilityTest, DecorationsAreHidden)
{
    UiHarness ui;
    auto* block = new SkeletonBlock(12, 6, ui.root.get(), &ui.driver);
    auto* card = new GlassCard(12, 16, ui.root.get());
    ui.root->show(); // shown, so "invisible" is the component's own say
    ASSERT_TRUE(block->isVisible());
    ASSERT_NE(ShadowCaster::of(card), nullptr);
    EXPECT_TRUE(element(block)->state().invisible);
    EXPECT_TRUE(element(ShadowCaster::of(card))->state().invisible);
}

} // namespace
} // namespace varnelle
