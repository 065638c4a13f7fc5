// Renders the scan visuals in both palettes, normal and with Reduce Motion and Reduce
// Transparency on, to PNG files for people to look at (build tree: tests/ui/ui-shots/).

#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/scan/SectionEmblemTile.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <functional>

namespace varnelle {
namespace {

using test::UiHarness;

struct Variant {
    // Becomes part of the file name, so two variants with the same name would overwrite each
    // other's pictures.
    const char* name;
    bool dark;
    // Stands for both settings at once: less motion and less transparency are switched on
    // together.
    bool reduced;
};
// The two palettes crossed with both settings off and on, so a call of renderSheet writes four
// pictures.
constexpr Variant kVariants[] = {{"dark", true, false},
                                 {"light", false, false},
                                 {"dark-reduced", true, true},
                                 {"light-reduced", false, true}};

// Builds a page with `fill`, lets the animations run a little and saves it per variant.
void renderSheet(const QString& name, QSize size,
                 const std::function<void(QWidget*, UiHarness&)>& fill)
{
    // `fill` runs once for each variant, in a harness of its own that is gone before the next one.
    // It has to build all its widgets anew and must not hold on to any from an earlier round.
    for (const Variant& v : kVariants) {
        UiHarness ui(v.dark ? ThemeColors::dark() : ThemeColors::light(), size);
        // Both overrides are set on or off explicitly, so the pictures do not depend on the
        // settings of the machine, and this happens before `fill` so that the widgets are built
        // under them.
        ui.prefs.setReduceMotionOverride(v.reduced);
        ui.prefs.setReduceTransparencyOverride(v.reduced);
        fill(ui.root.get(), ui);
        ui.root->show();
        // The root is shown before time moves on, and the picture is taken after 0.8 in all, so it
        // shows the animations under way rather than their first frame.
        ui.advance(0.3);
        ui.advance(0.5);
        // The background comes from the host's own colours, so light and dark sheets each get the
        // one that belongs to their palette.
        const QImage image = ui.render(ui.host->colors().bg);
        // A failed check does not stop the loop here, so the remaining variants are still drawn
        // and saved.
        EXPECT_FALSE(image.isNull());
        // The sheet "orb" in the variant "dark" gives scan-orb-dark.png. Sheet names therefore
        // have to differ between the tests as well.
        const QString file = QStringLiteral("scan-%1-%2.png").arg(name, QLatin1String(v.name));
        EXPECT_TRUE(test::saveShot(image, file)) << file.toStdString();
    }
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    // The colour is looked up through the parent, which must already belong to the themed root for
    // the caption to follow the variant's palette.
    pal.setColor(QPalette::WindowText, themeColors(parent).muted);
    label->setPalette(pal);
    return label;
}

TEST(ScanGallery, OrbStates)
{
    // Plain display values without any widget, so one table can serve both sheets below and all
    // their variants. The last four come from intents, the others from phases; the sixth is a busy
    // phase that was disabled afterwards.
    const std::pair<QString, OrbDisplay> states[] = {
        {"idle", RunPhase::idle().display({}, 0)},
        {"scanning 50%", RunPhase::scanning(0.5).display({}, 0)},
        {"running 35%", RunPhase::running(0.35).display({}, 0)},
        {"ready", RunPhase::ready().display({}, 3)},
        {"done", RunPhase::done().display({}, 0)},
        {"busy, disabled", RunPhase::scanning(0.8).display({}, 0).disabled()},
        {"intent, glows", OrbIntent::make(Section::applications, OrbVerb::free).display()},
        {"intent, no glow",
         OrbIntent::make(Section::cleanup, OrbVerb::clean, {}, true, false).display()},
        {"intent, disabled", OrbIntent::make(Section::duskmap, OrbVerb::scan, {}, false).display()},
        {"intent, done", OrbIntent::make(Section::cleanup, OrbVerb::done).display()},
    };
    // The lambda refers to the table on this stack frame, which is fine because renderSheet calls
    // it before it returns.
    renderSheet("orb", {1100, 640}, [&](QWidget* root, UiHarness& ui) {
        auto* grid = new QGridLayout(root);
        int i = 0;
        for (const auto& [title, display] : states) {
            // Five orbs to a line, and two grid rows for each line, one for the orbs and one for
            // their captions. The eighth state has i = 7, so it goes to row (7 / 5) * 2 = 2,
            // column 2, with its caption in row 3.
            const int row = (i / 5) * 2, col = i % 5;
            // The orb gets the driver of the harness it is drawn in, so it has to be taken from
            // the argument in each round.
            grid->addWidget(new ScanOrb(
                                display, OrbMetrics::desktop, [] {}, root, &ui.driver),
                            row, col, Qt::AlignCenter);
            grid->addWidget(caption(title, root), row + 1, col);
            ++i;
        }
    });
    renderSheet("orb-compact", {760, 300}, [&](QWidget* root, UiHarness& ui) {
        auto* grid = new QGridLayout(root);
        int i = 0;
        for (const auto& [title, display] : states) {
            // The same places as above but without captions; the rows in between stay empty, and
            // the order of the table tells which orb is which.
            grid->addWidget(new ScanOrb(
                                display, OrbMetrics::compact, [] {}, root, &ui.driver),
                            (i / 5) * 2, i % 5, Qt::AlignCenter);
            ++i;
        }
    });
}

TEST(ScanGallery, OrbDockInAWindow)
{
    renderSheet("orb-dock", {1000, 420}, [](QWidget* root, UiHarness& ui) {
        auto* page = new QLabel("Page content", root);
        // The root has no layout here, so the page is stretched by hand to the size of the sheet.
        // The two sizes have to be changed together.
        page->setGeometry(0, 0, 1000, 420);
        page->setAlignment(Qt::AlignCenter);
        // Made without a parent and then handed to the overlay host together with the page it is
        // to float over.
        auto* dock = new ScanOrbDock(
            OrbIntent::make(Section::cleanup, OrbVerb::clean, "3 items selected · 1.2 GB")
                .display(),
            OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
        new OrbOverlayHost(page, dock);
    });
}

TEST(ScanGallery, SectionEmblems)
{
    // One column for each status, in this order; a check that completed appears twice because its
    // outcome changes the picture.
    const SectionCheckStatus states[] = {
        SectionCheckStatus::queued(),
        SectionCheckStatus::active(),
        SectionCheckStatus::completed(SectionCheckOutcome::clear),
        SectionCheckStatus::completed(SectionCheckOutcome::findings),
        SectionCheckStatus::failed(),
        SectionCheckStatus::skipped(),
        SectionCheckStatus::unavailable(),
    };
    renderSheet("emblems", {840, 1280}, [&](QWidget* root, UiHarness& ui) {
        auto* grid = new QGridLayout(root);
        grid->setSpacing(2);
        int row = 0;
        // One row for each section, so a section added to the list appears by itself, but the
        // height of the sheet is fixed and has to leave room for it.
        for (Section section : allSections()) {
            int col = 0;
            // The tint is looked up for each tile from the root's theme, since it depends on both
            // the section and the palette. The column moves on after each tile and starts again at
            // 0 with the next section.
            for (const SectionCheckStatus& state : states)
                grid->addWidget(new SectionEmblemTile(
                                    section, state, SectionTint::color(section, themeColors(root)),
                                    84, root, &ui.driver),
                                row, col++, Qt::AlignCenter);
            ++row;
        }
    });
    // The same tile at 176, 38 and 34, to show whether its details hold up when it is large and
    // when it is very small.
    renderSheet("emblems-sizes", {900, 260}, [&](QWidget* root, UiHarness& ui) {
        auto* grid = new QHBoxLayout(root);
        const QColor tint = SectionTint::color(Section::protection, themeColors(root));
        grid->addWidget(new SectionEmblemTile(Section::protection, SectionCheckStatus::active(),
                                              tint, 176, root, &ui.driver));
        grid->addWidget(new SectionEmblemTile(
            Section::performance, SectionCheckStatus::active(),
            SectionTint::color(Section::performance, themeColors(root)), 176, root, &ui.driver));
        // The small tiles show finished and failed checks, while the large ones above show checks
        // that are still active.
        for (Section section : {Section::cleanup, Section::applications, Section::duskmap})
            grid->addWidget(new SectionEmblemTile(
                section, SectionCheckStatus::completed(SectionCheckOutcome::findings),
                SectionTint::color(section, themeColors(root)), 38, root, &ui.driver));
        for (Section section : {Section::clutter, Section::network})
            grid->addWidget(new SectionEmblemTile(section, SectionCheckStatus::failed(),
                                                  SectionTint::color(section, themeColors(root)),
                                                  34, root, &ui.driver));
    });
}

TEST(ScanGallery, Verdicts)
{
    renderSheet("verdict-visuals", {1060, 300}, [](QWidget* root, UiHarness&) {
        const ThemeColors& c = themeColors(root);
        auto* row = new QHBoxLayout(root);
        // The values add up to the 5.0 in the middle, so the arcs end at 3.2 / 5 = 0.64, 4.3 / 5 =
        // 0.86 and 1. The fourth segment is 0 and should leave no mark on the ring.
        row->addWidget(new VerdictDonut({{"caches", "Caches", 3.2, c.accent},
                                         {"logs", "Logs", 1.1, c.info},
                                         {"trash", "Trash", 0.7, c.success},
                                         {"none", "Nothing", 0, c.warn}},
                                        PageLayer::visualLarge, "5.0 GB", "ready to clean", root));
        // A caption of several words on purpose, to show how the ring copes with text that is
        // longer than its figure.
        row->addWidget(new VerdictStatusRing(0.72, c.success, "checkmark.shield.fill", "72%",
                                             "of checks passed, three need a look",
                                             PageLayer::visualMedium, root));
        row->addWidget(
            new VerdictGauge(0.41, c.warn, "41%", "memory in use", PageLayer::visualSmall, root));
        // Two values lie outside 0..1: 1.4 should be drawn as a full bar and -1 as the lowest one.
        row->addWidget(new VerdictSparkline({0.2, 0.5, 0.35, 0.9, 0.6, 1.4, -1}, c.accent,
                                            "1.4 MB/s", "download over the last minute",
                                            PageLayer::visualSmall, root));
        // With no segments at all the donut still has to show its ring and the words inside it.
        row->addWidget(new VerdictDonut({}, PageLayer::visualSmall, "0 KB", "nothing found", root));
    });
    renderSheet("verdict-card", {900, 620}, [](QWidget* root, UiHarness&) {
        const ThemeColors& c = themeColors(root);
        auto* column = new QVBoxLayout(root);
        column->addWidget(new VerdictCard(
            "5.0 GB can be cleaned safely",
            "Mostly app caches and old logs — about 1 HD movie. Everything goes to the "
            "Trash first, so you can put it back.",
            VerdictAction{"Review and clean", true, true, [] {}}, PageLayer::advancedRouteTitle,
            [] {},
            new VerdictDonut({{"caches", "Caches", 3.2, c.accent}, {"logs", "Logs", 1.8, c.info}},
                             PageLayer::visualMedium, "5.0 GB", "reclaimable", nullptr),
            root));
        // Two cards next to each other in a box of 860, which leaves each of them less than half
        // of that and shows how the card copes with little width.
        auto* narrow = new QWidget(root);
        auto* narrowRow = new QHBoxLayout(narrow);
        // Without margins the two cards and the space between them have the whole 860 to
        // themselves.
        narrowRow->setContentsMargins(0, 0, 0, 0);
        narrowRow->addWidget(new VerdictCard(
            "Your Mac is running smoothly, with room to spare for more work",
            "Memory pressure is low.", std::nullopt, PageLayer::advancedRouteTitle, [] {},
            new VerdictStatusRing(0.3, c.success, "bolt.fill", "30%", "memory used",
                                  PageLayer::visualSmall, nullptr),
            narrow));
        // The gauge is given 1.7 and labelled 100%: the arc stops at full instead of running on
        // past its end.
        narrowRow->addWidget(new VerdictCard(
            "Nothing to clean", "A disabled action stays visible.",
            VerdictAction{"Clean", false, false, [] {}}, PageLayer::advancedRouteTitle, [] {},
            new VerdictGauge(1.7, c.accent, "100%", "full", PageLayer::visualSmall, nullptr),
            narrow));
        // Equal stretch keeps the widths alike although one headline is much longer than the
        // other.
        narrowRow->setStretch(0, 1);
        narrowRow->setStretch(1, 1);
        narrow->setFixedWidth(860);
        column->addWidget(narrow);
        // Takes the height that is left over, so the cards keep their own instead of being pulled
        // apart to fill the sheet.
        column->addStretch(1);
    });
}

TEST(ScanGallery, AdvancedLayerPieces)
{
    renderSheet("advanced", {760, 420}, [](QWidget* root, UiHarness&) {
        auto* column = new QVBoxLayout(root);
        column->setSpacing(16);
        auto* header = new QHBoxLayout;
        // Static because the toggle's functions outlive this lambda: they may be called while the
        // sheet is drawn, when a local variable would be gone. All four variants share it, and as
        // nothing is clicked it keeps its first value.
        static PageMode shown = PageMode::advanced;
        header->addWidget(
            new PageModeToggle([] { return shown; }, [](PageMode m) { shown = m; }, root));
        header->addStretch(1);
        column->addLayout(header);
        // Static for the same reason as the page mode above.
        static QString selection = "large", sort = "size";
        // The counts cover the different looks of a chip: a large number, a small one, a zero that
        // is still shown, and no count at all.
        column->addWidget(new AdvancedFilterRow(
            {{"all", "All", 214},
             {"large", "Large files", 12},
             {"old", "Old", 0},
             {"dups", "Duplicates", std::nullopt}},
            {[] { return selection; }, [](const QString& id) { selection = id; }},
            {{"size", "Size", std::nullopt}, {"name", "Name", std::nullopt}},
            {[] { return sort; }, [](const QString& id) { sort = id; }}, root));
        // The two fixed columns and the gaps take 96 + 56 + 24 = 176, and "Item" gets whatever
        // else the sheet's width allows.
        column->addWidget(
            new MonoColumnHeader({MonoColumn("Item"), MonoColumn("Size", 96, Qt::AlignRight),
                                  MonoColumn("Remove", 56, Qt::AlignRight)},
                                 root));
        // Left as it is made, that is collapsed, so its text should not appear in the picture.
        column->addWidget(new PlatformNoteCard(PlatformNoteCard::countingTitle,
                                               "Collapsed cards show only their title.", root));
        auto* open = new PlatformNoteCard(
            PlatformNoteCard::countingTitle,
            QStringList{"Sizes are what the files take on disk, so a sparse file counts for "
                        "the blocks it uses rather than its apparent length.",
                        "Items in the Trash are not counted twice."},
            root);
        // A card starts collapsed, so this one is opened by hand to show both notes, the first of
        // which is long enough to try the wrapping.
        open->setExpanded(true);
        column->addWidget(open);
        column->addStretch(1);
    });
}

} // namespace
} // namespace varnelle
