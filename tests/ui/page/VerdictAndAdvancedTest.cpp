/*
 * Drives the verdict visuals and cards, the advanced-layer rows, the column header, the note card
 * and the chapter scrolling through their public methods, with real widgets where layout matters.
 * The widget tests build a UiHarness, put the widget under its root, show it, then read geometry,
 * texts and state back after clicks, resizes or new data. Layout and deferred scrolling settle
 * through the event loop, so events are processed between a change and the check on it. The pure
 * calculations, such as arcs, fractions and column spans, are checked on plain numbers without a
 * window.
 */
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"

#include "ui/controls/GlassChip.h"
#include "ui/controls/ThemedButton.h"
#include "ui/text/ThemedText.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <limits>
#include <set>
#include <vector>

namespace varnelle {
namespace {

using test::UiHarness;

TEST(VerdictVisuals, DonutArcs)
{
    // Start and end of an arc are fractions of the full circle, and the expected arcs list just
    // the segments that get one, so arcs can be shorter than values.
    struct Case {
        std::vector<double> values;
        std::vector<std::pair<double, double>> arcs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative and NaN values get no arc and add nothing to the total. For 3, -2, 1 the
    // total is 4, so the first arc ends at 3/4 = 0.75 and the last runs from there to 1; the -2
    // leaves no gap between them.
    const Case cases[] = {
        {{}, {}},
        {{0, -1}, {}},
        {{5}, {{0, 1}}},
        {{3, -2, 1}, {{0, 0.75}, {0.75, 1}}},
        {{1, nan, 1}, {{0, 0.5}, {0.5, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<VerdictSegment> segments;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            segments.push_back({QString::number(i), "s", c.values[i], Qt::red});
        const auto arcs = VerdictDonut::arcs(segments);
        // The sizes must agree before the loop below indexes both lists with the same i, so a
        // mismatch ends the test here instead of reading past the shorter one.
        ASSERT_EQ(arcs.size(), c.arcs.size());
        for (std::size_t i = 0; i < arcs.size(); ++i) {
            EXPECT_DOUBLE_EQ(arcs[i].start, c.arcs[i].first);
            EXPECT_DOUBLE_EQ(arcs[i].end, c.arcs[i].second);
        }
    }
}

TEST(VerdictVisuals, AccessibilityAndClamping)
{
    // Neither value can draw an arc (0 and -3), yet the donut still has to tell a screen reader
    // its figure, its caption and what it was measuring.
    VerdictDonut donut({{"a", "Caches", 0, Qt::red}, {"b", "Logs", -3, Qt::blue}}, 128, "0 KB",
                       "nothing found");
    EXPECT_EQ(donut.accessibleName(), "0 KB, nothing found");
    EXPECT_EQ(donut.accessibleDescription(), "Caches, Logs"); // every label, even empty ones

    // Out-of-range input is clamped to 0..1 rather than refused: -0.2 becomes 0 and 1.7 becomes 1.
    // NaN has no nearest end and is taken as 0.
    EXPECT_DOUBLE_EQ(VerdictStatusRing(-0.2, Qt::red, "bolt.fill", "v", "c", 128).fraction(), 0);
    EXPECT_DOUBLE_EQ(VerdictGauge(1.7, Qt::red, "v", "c", 128).fraction(), 1);
    EXPECT_DOUBLE_EQ(verdictFraction(std::numeric_limits<double>::quiet_NaN()), 0);

    // More values than the checks look at: bar 0 still shows the first value, 0.5, so a long list
    // does not push its early values out of the front bars.
    std::vector<double> bars{0.5, -1, 2, 0.1, 0.1, 0.1, 0.1, 0.1, 0.9, 0.9, 0.9, 0.9};
    VerdictSparkline spark(bars, Qt::red, "v", "c", 100);
    // A full bar is 32 high, so 0.5 gives 16, 2 is clamped to 32, and -1 falls to the least height
    // of 3.
    EXPECT_DOUBLE_EQ(spark.barHeight(0), 16);
    EXPECT_DOUBLE_EQ(spark.barHeight(1), 3); // a stub in the tint
    // A stub means that no value was given for the bar. Bar 1 has one, -1, so it is as low as a
    // stub without being one.
    EXPECT_FALSE(spark.isStub(1));
    EXPECT_DOUBLE_EQ(spark.barHeight(2), 32);
    VerdictSparkline few({0.5, 0.5, 0.5}, Qt::red, "v", "c", 100);
    // Three values fill bars 0 to 2; from index 3 on the bars are stubs, which keep the height of
    // 3 and may be asked for although the list has no such index.
    EXPECT_FALSE(few.isStub(2));
    EXPECT_TRUE(few.isStub(3));
    EXPECT_DOUBLE_EQ(few.barHeight(7), 3);
}

TEST(VerdictCard, ActionsAndLayout)
{
    // 900 pixels leave room for the visual and the copy side by side; the same card is made narrow
    // further down to force the other arrangement.
    UiHarness ui(ThemeColors::dark(), {900, 500});
    int primary = 0, advanced = 0;
    auto* layout = new QVBoxLayout(ui.root.get());
    auto* card = new VerdictCard(
        "Headline", "Support", VerdictAction{"Clean", false, true, [&] { ++primary; }},
        PageLayer::advancedRouteTitle, [&] { ++advanced; },
        new VerdictGauge(0.5, Qt::red, "50%", "used", 128), ui.root.get());
    layout->addWidget(card);
    ui.root->show();
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    QTest::mouseClick(card->advancedButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 0); // disabled
    EXPECT_EQ(advanced, 1);
    EXPECT_FALSE(card->isStacked());
    // Geometry is relative to the parent, so these two can be compared as long as the headline and
    // the visual share one.
    EXPECT_GT(card->headlineText()->x(), card->visual()->geometry().right());

    ui.root->resize(380, 700);
    // The resize leads to posted layout work, which has to run before the new positions are read.
    QApplication::processEvents();
    EXPECT_TRUE(card->isStacked());
    EXPECT_GT(card->headlineText()->y(), card->visual()->geometry().bottom());
    // Once stacked, the copy starts at the visual's left edge instead of beside it.
    EXPECT_EQ(card->headlineText()->x(), card->visual()->x());

    VerdictCard bare(
        "H", "S", std::nullopt, "More", [] {}, new VerdictGauge(0.5, Qt::red, "50%", "used", 128));
    // Without an action there is no primary button at all, not a hidden one, so callers must
    // expect null here.
    EXPECT_EQ(bare.primaryButton(), nullptr);
}

// A visual given a fixed size whose contents ask for less (a figure and its caption) keeps
// that size, and the copy starts beside it rather than over it.
TEST(VerdictCard, AFixedSizeVisualIsNotOverlapped)
{
    UiHarness ui(ThemeColors::dark(), {900, 500});
    auto* layout = new QVBoxLayout(ui.root.get());
    auto* visual = new QWidget;
    auto* column = new QVBoxLayout(visual);
    column->addWidget(new QLabel("0 bytes/s"));
    visual->setFixedSize(200, 80);
    // Guards the premise: the contents must ask for less than the fixed 200, or a card that
    // wrongly went by the size hint would pass as well.
    ASSERT_LT(visual->sizeHint().width(), 200);
    auto* card = new VerdictCard(
        "Headline", "Support", std::nullopt, "More", [] {}, visual, ui.root.get());
    layout->addWidget(card);
    ui.root->show();
    QApplication::processEvents();
    // The overlap checks below mean something only side by side, so the test stops here if 900
    // pixels were to stack the card.
    ASSERT_FALSE(card->isStacked());
    EXPECT_EQ(visual->width(), 200);
    EXPECT_GT(card->headlineText()->x(), visual->geometry().right());
    EXPECT_GT(card->advancedButton()->x(), visual->geometry().right());

    // Too narrow for both side by side: stacked, the copy below the whole visual.
    ui.root->resize(200 + 24 + VerdictCard::minimumCopyWidth - 20, 700);
    // The root is now 20 pixels narrower than 200 + 24 + minimumCopyWidth, and layout margins can
    // only take more, so the copy cannot have its least width beside the visual.
    QApplication::processEvents();
    EXPECT_TRUE(card->isStacked());
    EXPECT_GT(card->headlineText()->y(), visual->geometry().bottom());
}

// A card whose supporting words change as readings come in is placed, drawn and sized as a
// card made with those words: when a change wraps them onto more lines or fewer, the copy and
// the buttons move and the card takes the new height.
TEST(VerdictCard, NewSupportingWordsPlaceTheCardAsAFreshOneWithTheSameWords)
{
    // Shared by all the steps, so that a step changes either a figure or the sentences added after
    // it and the number of lines changes just where it is meant to.
    const QString tail = QStringLiteral(
        " is in use — normal on Linux, which keeps memory busy rather than idle. What matters "
        "is the pressure, and right now it is normal.");
    // The order matters, as one card goes through all of these in turn: same lines, more lines, a
    // change within the longer words, then fewer lines again, which shows that the card shrinks as
    // well as grows.
    const std::vector<std::pair<const char*, QString>> steps = {
        {"a figure", QStringLiteral("5.2 GB of 15.5 GB") + tail},
        {"another figure, the same lines", QStringLiteral("5.3 GB of 15.5 GB") + tail},
        {"words wrapping onto more lines",
         QStringLiteral("5.3 GB of 15.5 GB") + tail +
             QStringLiteral(" Firefox is holding the most, across 12 processes. Compressed "
                            "memory: 412 MB. Swap in use: 0 bytes of 2 GB.")},
        {"a figure in the longer words",
         QStringLiteral("5.4 GB of 15.5 GB") + tail +
             QStringLiteral(" Firefox is holding the most, across 12 processes. Compressed "
                            "memory: 413 MB. Swap in use: 0 bytes of 2 GB.")},
        {"back to fewer lines", QStringLiteral("5.4 GB of 15.5 GB") + tail},
    };
    const auto made = [](UiHarness& ui, const QString& support) {
        auto* layout = new QVBoxLayout(ui.root.get());
        auto* card = new VerdictCard(
            QStringLiteral("Your computer has room to breathe."), support, std::nullopt,
            PageLayer::advancedRouteTitle, [] {},
            new VerdictGauge(0.5, Qt::red, "50%", "used", 128), ui.root.get());
        layout->addWidget(card);
        // The stretch takes up the spare height of the window; without it the card could be given
        // that height and its own would not show.
        layout->addStretch(1);
        ui.root->show();
        return card;
    };
    // Images of different formats do not compare equal, so both grabs are brought to one format
    // and the comparison is about pixels.
    const auto image = [](QWidget* w) {
        return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // This card lives through all the steps, while a fresh one is made for each of them in a
    // harness of the same size and palette.
    UiHarness kept(ThemeColors::dark(), {760, 600});
    auto* card = made(kept, steps.front().second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.root.get()));
    std::set<int> heights;
    for (const auto& [name, support] : steps) {
        SCOPED_TRACE(name);
        // In the first step these are the words the card was made with, which makes it a baseline:
        // two cards built alike must match before any change is judged.
        card->supportText()->setText(support);
        UiHarness fresh(ThemeColors::dark(), {760, 600});
        auto* other = made(fresh, support);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.root.get()));
        const auto placedAlike = [&] {
            return card->geometry() == other->geometry() &&
                   card->supportText()->geometry() == other->supportText()->geometry() &&
                   card->advancedButton()->geometry() == other->advancedButton()->geometry();
        };
        // The card is placed anew some time after setText returns, so the comparison is polled
        // while events run instead of being made once.
        EXPECT_TRUE(QTest::qWaitFor(placedAlike)) << "placed as the fresh card";
        // The label has just the height its words need at its width: less would cut lines off, and
        // more would leave the old gap after a change to fewer lines.
        EXPECT_EQ(card->supportText()->height(),
                  card->supportText()->heightForWidth(card->supportText()->width()));
        EXPECT_TRUE(image(card) == image(other)) << "drawn as the fresh card is";
        heights.insert(card->height());
    }
    // Keeps the test from passing emptily: if all the texts wrapped to the same number of lines,
    // the moves it is about would not have happened.
    EXPECT_GE(heights.size(), 2u) << "some step changes the card's height";
}

TEST(AdvancedFilterRow, ChipsFollowThePagesChoice)
{
    UiHarness ui;
    QString selection = "large", sort = "none";
    // Each group of chips comes with a pair of functions, one that reads the chosen id and one
    // that sets it. The choice stays with the caller, and a chip is on when its id is the one
    // read.
    auto* row = new AdvancedFilterRow(
        {{"all", "All", std::nullopt}, {"large", "Large files", 12}, {"zero", "Empty", 0}},
        {[&] { return selection; }, [&](const QString& id) { selection = id; }},
        {{"size", "Size", 5}, {"name", "Name", std::nullopt}},
        {[&] { return sort; }, [&](const QString& id) { sort = id; }}, ui.root.get());
    ui.root->show();
    ASSERT_EQ(row->filterChips().size(), 3u);
    EXPECT_EQ(row->filterChips()[0]->text(), "All");
    // A count is appended to the label when there is one. Zero is a count too and is shown, while
    // std::nullopt leaves the label bare.
    EXPECT_EQ(row->filterChips()[1]->text(), "Large files 12");
    EXPECT_EQ(row->filterChips()[2]->text(), "Empty 0");
    EXPECT_EQ(row->sortChips()[0]->text(), "Size"); // never a count
    EXPECT_TRUE(row->filterChips()[1]->isOn());
    EXPECT_FALSE(row->sortChips()[0]->isOn()); // "none" matches no sort

    row->filterChips()[0]->click();
    EXPECT_EQ(selection, "all");
    // The click changed the caller's variable through the setter, and the chips then took their
    // state from the getter, so the old chip went off without being touched.
    EXPECT_TRUE(row->filterChips()[0]->isOn());
    EXPECT_FALSE(row->filterChips()[1]->isOn());
    row->sortChips()[1]->click();
    EXPECT_EQ(sort, "name");

    // No sorts are given, so the row has no sort group; the setter may be left empty here because
    // no chip is clicked.
    AdvancedFilterRow plain({{"all", "All", std::nullopt}}, {[] { return QString(); }, {}}, {}, {});
    EXPECT_FALSE(plain.hasSortGroup());
    EXPECT_FALSE(plain.filterChips()[0]->isOn());
}

// Counts that change every few seconds relabel the chips where they stand; other choices do not.
TEST(AdvancedFilterRow, NewCountsRelabelTheSameChipsInPlace)
{
    UiHarness ui;
    QString selection = "apps";
    // Declared after the harness and therefore destroyed before it: the row leaves its parent
    // first, and the root does not delete a widget that lives on the stack.
    AdvancedFilterRow row({{"all", "All", 3}, {"apps", "Apps", 2}},
                          {[&] { return selection; }, [&](const QString& id) { selection = id; }},
                          {{"cpu", "CPU", std::nullopt}}, {[] { return QString("cpu"); }, {}},
                          ui.root.get());
    // A copy of the list taken before the update, so the comparison below shows that the very same
    // chips are still there and were not replaced by new ones.
    const auto chips = row.filterChips();
    // The ids are the same and in the same order and only the counts differ, so the update is
    // accepted and the chosen chip stays on.
    EXPECT_TRUE(row.updateChoices({{"all", "All", 30}, {"apps", "Apps", 20}},
                                  {{"cpu", "CPU", std::nullopt}}));
    EXPECT_EQ(row.filterChips(), chips);
    EXPECT_EQ(chips[0]->text(), "All 30");
    EXPECT_EQ(chips[1]->text(), "Apps 20");
    EXPECT_TRUE(chips[1]->isOn());

    // An added sort, and below it a missing filter, are other choices: the row answers false and
    // leaves it to the caller to build a new one.
    EXPECT_FALSE(row.updateChoices({{"all", "All", 1}, {"apps", "Apps", 1}},
                                   {{"cpu", "CPU", std::nullopt}, {"name", "Name", std::nullopt}}));
    EXPECT_FALSE(row.updateChoices({{"all", "All", 1}}, {{"cpu", "CPU", std::nullopt}}));
    EXPECT_EQ(chips[0]->text(), "All 30") << "a refused update changes nothing";
}

TEST(MonoColumnHeader, FixedAndFlexibleColumns)
{
    MonoColumnHeader table({MonoColumn("Item"), MonoColumn("Size", 96, Qt::AlignRight),
                            MonoColumn("Remove", 56, Qt::AlignRight)});
    const auto spans = table.columnSpans(500);
    // A span is a start and a width. The fixed columns take 96 and 56, two gaps of 12 take 24, and
    // the column without a width gets the rest: 500 - 176 = 324.
    EXPECT_DOUBLE_EQ(spans[0].second, 500 - 96 - 56 - 24);
    EXPECT_DOUBLE_EQ(spans[2].first + spans[2].second, 500);
    MonoColumnHeader two(QStringList{"Name", "Kind"});
    const auto shared = two.columnSpans(412);
    // Columns without a width share what is left equally: (412 - 12) / 2 = 200, and the second
    // starts after the first and the gap, at 212.
    EXPECT_DOUBLE_EQ(shared[0].second, 200);
    EXPECT_DOUBLE_EQ(shared[1].first, 212);
    // A column made from a title alone uses that title as its id.
    EXPECT_EQ(two.columns()[1].id, "Kind");
}

TEST(PlatformNoteCard, StartsCollapsedAndToggles)
{
    UiHarness ui;
    auto* card = new PlatformNoteCard(PlatformNoteCard::countingTitle,
                                      QStringList{"One note.", "Another note."}, ui.root.get());
    // isVisible() is false for any widget under a hidden parent, so the root has to be shown for
    // the checks on the notes to say something about the card.
    ui.root->show();
    EXPECT_FALSE(card->isExpanded());
    EXPECT_EQ(card->chevron(), "chevron.down");
    EXPECT_FALSE(card->noteTexts()[0]->isVisible());
    // The description tells what the next press will do, so it changes together with the chevron.
    EXPECT_EQ(card->headerButton()->accessibleDescription(), "Show the details");
    QTest::mouseClick(card->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(card->isExpanded());
    EXPECT_EQ(card->chevron(), "chevron.up");
    EXPECT_TRUE(card->noteTexts()[1]->isVisible());
    EXPECT_EQ(card->headerButton()->accessibleDescription(), "Hide the details");
    QTest::mouseClick(card->headerButton(), Qt::LeftButton);
    EXPECT_FALSE(card->noteTexts()[0]->isVisible());
}

TEST(ScrollToChapter, JumpsAfterTheCurrentEventUnderReduceMotion)
{
    UiHarness ui(ThemeColors::dark(), {400, 300});
    auto* area = new QScrollArea(ui.root.get());
    area->resize(400, 300);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < 6; ++i) {
        auto* chapter = new QWidget(content);
        chapter->setObjectName(QStringLiteral("chapter-%1").arg(i));
        // Six chapters of 200 make at least 1200 in a view of 300, so chapter 3 can be brought to
        // the very top without the scroll bar reaching its end.
        chapter->setFixedHeight(200);
        column->addWidget(chapter);
    }
    area->setWidget(content);
    ui.root->show();
    QApplication::processEvents();
    scrollToChapter("chapter-3", area, true);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0); // not before the yield
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), content->findChild<QWidget*>("chapter-3")->y());
    const int atThree = area->verticalScrollBar()->value();
    // An unknown name is ignored: the view stays where it is instead of jumping to the start.
    scrollToChapter("no-such-chapter", area, true);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), atThree);

    // A hidden chapter keeps its old place; asking for it scrolls nowhere, at once or once
    // laid out.
    content->findChild<QWidget*>("chapter-1")->hide();
    // Chapter 5 is hidden for the call that waits for layout, chapter 1 for the direct one, so
    // both ways of asking are covered.
    content->findChild<QWidget*>("chapter-5")->hide();
    scrollToChapter("chapter-1", area, true);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), atThree);
    scrollToChapterWhenLaidOut("chapter-5", area);
    // Five rounds of at least 20 ms give a postponed scroll time to happen; a single pass could
    // end before it and prove nothing.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        QApplication::processEvents();
    }
    EXPECT_EQ(area->verticalScrollBar()->value(), atThree);
}

} // namespace
} // namespace varnelle
