// Renders the sheets, the celebration, the history chart and the chapter tiles in both
// palettes, with and without Reduce Motion and Reduce Transparency, to PNG files for people to
// look at (build tree: tests/ui/ui-shots/).

#include "core/scan/CleanupReview.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/ChapterTile.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include "core/access/SystemAccessProvider.h"
#include "core/settings/UserDefaults.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace varnelle {
namespace {

// Two tests walk the same four variants of palette and reduced effects. Each pass builds a fresh
// harness, sets the overrides before any widget exists, moves animation time on by fixed steps and
// grabs the root or a sheet into a PNG named after the variant. The helpers ahead of the tests
// supply fixed names, sizes and samples, so two shots of one scene differ by variant and not by
// data. The pictures are left to the eye: the one assertion written here only guards a pointer.
AccessGrant grant(AccessGrant::Scope scope, std::string title, std::string benefit)
{
    // Values are matched by position, so a change in the order of AccessGrant's members has to be
    // followed here.
    return {scope, false, std::move(title), "", std::move(benefit), ""};
}

// Stands in for the system with two fixed grants, and refuses each request before requestAccess
// returns, so no dialog of the system or later callback is involved.
class StubProvider : public SystemAccessProvider {
public:
    bool requiresAccessGrants() const override { return true; }
    std::vector<AccessGrant> accessGrants() override
    {
        return {grant(AccessGrant::Scope::home, "Your Home folder",
                      "Caches, logs, downloads and leftovers of apps you removed."),
                grant(AccessGrant::Scope::applications, "Applications",
                      "Lets Varnelle size your apps and find what they leave behind.")};
    }
    void requestAccess(AccessGrant::Scope, QObject*, Granted done) override { done(false); }
};

// Every item made here is removable; leaving out `detail` gives an item without one, which the
// review sheet has to lay out as well.
ScanItem reviewItem(std::string id, std::string name, std::int64_t bytes, ItemKind kind,
                    std::optional<std::string> detail = std::nullopt)
{
    ScanItem i;
    i.id = std::move(id);
    i.displayName = std::move(name);
    i.bytes = bytes;
    i.kind = kind;
    i.isRemovable = true;
    i.detail = std::move(detail);
    return i;
}

// Takes the palette because each tile carries its own colour. The fourth values cover an ordinary
// amount (0.62), a small one (0.08), zero, and 1.4, which lies beyond 1; the last tile also has a
// title and a fact too long for its width.
std::vector<ChapterTileContent> chapterSpecs(const ThemeColors& c)
{
    return {
        {"caches", "Caches", "2.4 GB", 0.62, "1,204 files", c.accent, std::nullopt, {}},
        {"logs", "Logs", "312 MB", 0.08, "88 files", c.info, std::nullopt, {}},
        {"trash", "Trash", "0 bytes", 0, "empty", c.success, std::nullopt, {}},
        {"dev",
         "Developer caches and build output",
         "123,456,789 files",
         1.4,
         "a fact long enough that it is cut short at the end of the tile",
         c.warn,
         std::nullopt,
         {}},
    };
}

// Builds samples two units apart that end at `now`. With now = 1000 the first CPU run covers 710
// to 770 and the second 800 to 1000, which leaves a gap of 30 between them.
std::vector<HistorySeries> chartSeries(const ThemeColors& c, double now)
{
    // The pause exists only because the samples sit in two runs; put into one, they would no
    // longer be marked as separate stretches.
    HistorySeries::Run first, second;
    for (int i = 0; i <= 30; ++i) {
        const double t = now - 290 + i * 2;
        first.push_back({t, 40 + 25 * std::sin(i / 4.0)});
    }
    // A pause in sampling, then a run with one sample that could not be read.
    for (int i = 0; i <= 100; ++i) {
        const double t = now - 200 + i * 2;
        // Sample 40 falls at now - 120, inside the second run, so the unreadable value has good
        // neighbours on both sides.
        const double v = i == 40 ? std::numeric_limits<double>::quiet_NaN()
                                 : 55 + 30 * std::sin(i / 7.0) + 8 * std::sin(i / 1.7);
        second.push_back({t, v});
    }
    HistorySeries::Run memory;
    // One unbroken run for contrast: 146 samples climbing from 30 to 47.4 over the same 290 units.
    for (int i = 0; i <= 145; ++i)
        memory.push_back({now - 290 + i * 2, 30 + i * 0.12});
    return {HistorySeries("cpu", QStringLiteral("CPU"), c.accent, {first, second}),
            HistorySeries("mem", QStringLiteral("Memory"), c.info, {memory})};
}

// A page of the simple layer: chapter tiles, a history chart card and the access card.
QWidget* buildPage(QWidget* root, AnimationDriver* driver, const ThemeColors& c)
{
    AuroraBackground::putBehind(root, driver);
    auto* page = new QWidget(root);
    // No layout manages the page, so its size is taken once from the root: 1100 x 720 becomes 1052
    // x 672. The root must have its final size before this call.
    page->setGeometry(root->rect().adjusted(24, 24, -24, -24));
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(new ChapterTileGrid(chapterSpecs(c), page));
    l->addWidget(new ChapterTileGrid({}, page)); // takes no space

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* chartCard = new GlassCard(12, 16, page);
    chartCard->contentLayout()->setAlignment(Qt::Alignment()); // full-width content
    auto* header = new QWidget(chartCard);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new ThemedText(
        QStringLiteral("Processor history"), AppFont::heading(),
        [](const ThemeColors& t) { return t.fg; }, header));
    headerLayout->addStretch();
    // Index 1 selects "5 min", which agrees with the span of 300 given to the chart below when
    // counted in seconds. Nothing connects the picker to the chart, so the two have to be kept in
    // step by hand.
    headerLayout->addWidget(
        new HistoryRangePicker({QStringLiteral("1 min"), QStringLiteral("5 min")}, 1, header));
    chartCard->contentLayout()->addWidget(header);
    auto* chart = new HistoryChart(chartCard);
    chart->setPlotHeight(150);
    chart->setFormat([](double v) { return QString::number(v) + QStringLiteral(" %"); });
    chart->setData(chartSeries(c, 1000), 300, 1000);
    chartCard->contentLayout()->addWidget(chart);
    // Never given data, so the shot also shows how a chart looks with nothing to plot.
    auto* empty = new HistoryChart(chartCard);
    empty->setPlotHeight(60);
    chartCard->contentLayout()->addWidget(empty);
    chartCard->contentLayout()->addStretch();
    row->addWidget(chartCard, 3);

    // Lives only until this function returns; the card is handed the list of missing grants, not
    // the provider.
    StubProvider provider;
    row->addWidget(
        new AccessNeededCard(Section::cleanup, provider.missingAccessGrants(), {}, page, driver),
        2);
    // The only stretch in the column, so the row takes the height the tiles leave over.
    l->addLayout(row, 1);
    return page;
}

// One flag drives both Reduce Motion and Reduce Transparency, so neither is pictured without the
// other.
struct Variant {
    bool dark;
    bool reduced;
    QString suffix() const
    {
        // {true, true} gives "dark-reduced" and {false, false} gives plain "light"; the suffixes
        // must stay distinct or one variant's file would overwrite another's.
        return QStringLiteral("%1%2").arg(dark ? "dark" : "light", reduced ? "-reduced" : "");
    }
};

std::vector<Variant> variants()
{
    return {{true, false}, {true, true}, {false, false}, {false, true}};
}

TEST(SecondFloorGalleryTest, PageWithTilesChartAndCelebration)
{
    for (const Variant v : variants()) {
        test::UiHarness ui(v.dark ? ThemeColors::dark() : ThemeColors::light(), {1100, 720});
        ui.prefs.setReduceTransparencyOverride(v.reduced);
        ui.prefs.setReduceMotionOverride(v.reduced);
        buildPage(ui.root.get(), &ui.driver, ui.host->colors());
        ui.root->show();
        ui.advance(0.3);
        test::saveShot(ui.root->grab().toImage(),
                       QStringLiteral("floor2-page-%1.png").arg(v.suffix()));

        // Declared after the harness, so it is destroyed first and has left its parent before the
        // root deletes its children.
        CleanupCelebration celebration(
            ui.root.get(), ReviewPromptPolicy(UserDefaults::inMemory(), "1"), {}, {}, &ui.driver);
        CleanupResult r;
        r.reclaimedBytes = 2'412'000'000;
        r.removedItemCount = 12;
        celebration.setResult(r);
        ui.advance(0.12); // mid-entrance: the card grows in and the dots fly out
        test::saveShot(ui.root->grab().toImage(),
                       QStringLiteral("floor2-celebration-entering-%1.png").arg(v.suffix()));
        ui.advance(1.5);
        ui.root->grab(); // the frame that settles the card brings in its button
        // Delivers what that frame queued, so the last grab has the button in place.
        QCoreApplication::processEvents();
        test::saveShot(ui.root->grab().toImage(),
                       QStringLiteral("floor2-celebration-%1.png").arg(v.suffix()));
    }
}

TEST(SecondFloorGalleryTest, Sheets)
{
    for (const Variant v : variants()) {
        test::UiHarness ui(v.dark ? ThemeColors::dark() : ThemeColors::light(), {1100, 720});
        ui.prefs.setReduceTransparencyOverride(v.reduced);
        ui.prefs.setReduceMotionOverride(v.reduced);
        ui.root->show();

        StubProvider provider;
        AccessRequestFlow flow;
        // Holds a pointer to the flow and a lambda that refers to the provider, so both are
        // declared earlier and outlive it.
        AccessRequestSheetHost host(
            ui.root.get(), &flow, std::nullopt, [&] { return &provider; }, &ui.driver);
        // The flow is refreshed before it presents, and `allow` comes last so that the refusal
        // reaches a sheet already open.
        flow.refresh(&provider, std::nullopt);
        flow.present({}, {});
        flow.allow(&provider, std::nullopt); // nothing granted: the note shows
        QCoreApplication::processEvents();
        // The next line dereferences the dialog. A failure here leaves the whole test, so the
        // remaining variants are not drawn.
        ASSERT_NE(host.dialog(), nullptr);
        test::saveShot(host.dialog()->grab().toImage(),
                       QStringLiteral("floor2-access-sheet-%1.png").arg(v.suffix()));

        // Built directly rather than through the flow, because the stub answers at once and would
        // leave no working state to catch.
        AccessRequestSheet working({provider.accessGrants()[0]}, true, std::nullopt, {}, {},
                                   ui.root.get(), &ui.driver);
        working.setFixedWidth(460);
        // heightForWidth is -1 for a widget whose height does not depend on its width; the size
        // hint then gives the height.
        working.resize(460, working.heightForWidth(460) > 0 ? working.heightForWidth(460)
                                                            : working.sizeHint().height());
        working.show();
        QCoreApplication::processEvents();
        ui.advance(0.25);
        test::saveShot(working.grab().toImage(),
                       QStringLiteral("floor2-access-working-%1.png").arg(v.suffix()));
        working.hide();

        // The rows cover an item without detail, one with a path, one of zero bytes and one whose
        // name is very long.
        CleanupReviewSheet review(
            ui.root.get(),
            {reviewItem("c1", "Safari cache", 1'234'567, ItemKind::cache),
             reviewItem("l1", "Old installer logs", 48'000, ItemKind::log,
                        std::string("/home/person/.local/share/installer/logs")),
             reviewItem("li", "Helper that starts at login", 0, ItemKind::loginItem),
             reviewItem("app", "Some Large Application With A Very Long Name Indeed.app",
                        812'000'000, ItemKind::application)},
            QStringLiteral("Review selected items"), {}, &ui.driver);
        // The id must match the log item above; unchecking it before the sheet is shown puts an
        // unselected row into the shot.
        review.model()->setChecked("l1", false);
        review.show();
        QCoreApplication::processEvents();
        test::saveShot(review.grab().toImage(),
                       QStringLiteral("floor2-review-sheet-%1.png").arg(v.suffix()));
    }
}

} // namespace
} // namespace varnelle
