/*
 * GoogleTest cases that build single widgets, put them in a given state and check their geometry,
 * text, accessibility data and painted pixels. Cases that need a window make a UiHarness: its root
 * parents the widgets, its driver runs their animations, its prefs hold the reduced-motion and
 * reduced-transparency overrides, and render() returns an image to sample. Time moves in steps
 * through ui.advance(), so an animation can be checked at an exact moment. Value rules such as
 * clamping, colours and wording are tested through static functions or widgets that are never
 * shown. Colours are compared by distance with a tolerance where blending or antialiasing may
 * shift them, and a harness lives no longer than its test or loop pass.
 */
#include "core/settings/UserDefaults.h"
#include "ui/charts/ScoreRing.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/SidebarScanProgress.h"
#include "ui/controls/StatTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/page/PageMode.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/Shimmer.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ColorContrast.h"
#include "ui/theme/PaintKit.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

namespace varnelle {
namespace {

using test::blend;
using test::colorDistance;
using test::pixel;
using test::UiHarness;

// ---- Section header ----

TEST(SectionHeaderTest, TrailingItemsSitOnTheFirstTextBaseline)
{
    // The first text line differs between the two passes: the eyebrow when there is one, otherwise
    // the title. Running both shows that the trailing items follow whichever line comes first.
    for (bool withEyebrow : {true, false}) {
        SCOPED_TRACE(withEyebrow);
        UiHarness ui;
        auto* header =
            new SectionHeader(withEyebrow ? std::optional<QString>("Varnelle") : std::nullopt,
                              "Cleanup", QString("Caches and logs"), ui.root.get());
        auto* button = new ThemedButton("Review", ButtonStyle::ghost);
        auto* chip = new GlassChip("Advanced", std::nullopt, false, [] {});
        // The items are created without a parent. Once added they are direct children of the
        // header, which is what a later test relies on to list them.
        header->addTrailing(button);
        header->addTrailing(chip);
        // The height is asked for at the same width that is then set, because a wrapping subtitle
        // makes the height depend on the width.
        header->setGeometry(0, 0, 600, header->heightForWidth(600));
        ui.root->show();

        const int baseline = header->firstBaseline();
        // An item's baseline is measured from its own top, so its y is added to bring it into
        // header coordinates. One pixel of slack allows for rounding font metrics to whole
        // positions.
        EXPECT_NEAR(button->y() + button->firstBaseline(), baseline, 1);
        EXPECT_NEAR(chip->y() + chip->firstBaseline(), baseline, 1);
        EXPECT_GE(button->y(), 0);
        EXPECT_EQ(chip->geometry().right(), 599); // trailing edge
        // QRect::right() is the last pixel inside, one less than left plus width, so the 1 gives
        // the first pixel past the button and the 8 is the gap between items. The same sum recurs
        // in the tests below.
        EXPECT_EQ(button->geometry().right() + 1 + 8, chip->x());
        if (!withEyebrow) {
            // The metrics must come from the title font with its tracking, as the expected
            // baseline is the title's top plus that font's ascent.
            const QFontMetricsF title(
                PaintKit::tracked(AppFont::title(), AppFont::displayTracking));
            EXPECT_NEAR(baseline, header->titleRect().top() + title.ascent(), 1);
        } else {
            // With an eyebrow the shared baseline belongs to the line above, so it has to lie
            // higher than the top of the title.
            EXPECT_LT(baseline, header->titleRect().top());
        }
    }
}

// The trailing button is added before the mode control on purpose: the mode control must still end
// up to the left, so position follows the role and not the order of the calls.
TEST(SectionHeaderTest, AModeControlStandsBetweenTheSpacerAndTheTrailingContent)
{
    UiHarness ui;
    auto* header = new SectionHeader(Section::duskmap, ui.root.get());
    auto* mode = new ThemedButton("Simple", ButtonStyle::ghost);
    auto* trailing = new ThemedButton("Export", ButtonStyle::ghost);
    header->addTrailing(trailing);
    header->setModeControl(mode);
    header->setGeometry(0, 0, 700, header->heightForWidth(700));
    ui.root->show();
    EXPECT_LT(mode->x(), trailing->x());
    EXPECT_EQ(mode->geometry().right() + 1 + 8, trailing->x());
    // The header was given just a Section here, so its three texts have to come from that section.
    EXPECT_EQ(header->eyebrow(), QString("Varnelle"));
    EXPECT_EQ(header->title(), QString("Duskmap"));
    EXPECT_EQ(header->subtitle(), QString("Interactive disk-usage map"));
}

TEST(SectionHeaderTest, TheLayerSwitchSharesItsLineWithTheButtonsBesideIt)
{
    // The switch and a button beside it, as the network and activity pages put them, in a
    // page beside the sidebar of a 1,000 and a 1,280 pixel window.
    for (const int width : {1000 - 280, 1280 - 280}) {
        // A fixed width of 120 overrides the button's natural width. The second pass shows that
        // this moves neither the shared line nor the gap.
        for (const bool fixedWidth : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << (fixedWidth ? " fixed" : ""));
            UiHarness ui(ThemeColors::dark(), {width, 200});
            auto* header =
                new SectionHeader(QString("Varnelle"), "Optimize Internet Speed",
                                  QString("See what's using your bandwidth"), ui.root.get());
            // The toggle is given a pointer to this mode, so the mode is created first and stays
            // in scope through all the checks.
            SectionPageMode mode(Section::network, UserDefaults::inMemory());
            auto* toggle = new PageModeToggle(&mode);
            auto* refresh = new ThemedButton("Refresh", ButtonStyle::secondary);
            if (fixedWidth)
                refresh->setFixedWidth(120);
            header->setModeControl(toggle);
            header->addTrailing(refresh);
            ui.root->show();
            header->setGeometry(0, 0, width, header->heightForWidth(width));

            // The rectangles are converted to QRectF because QRect::center() rounds to whole
            // pixels, which could hide or add half a pixel when the two heights differ in parity.
            EXPECT_NEAR(QRectF(toggle->geometry()).center().y(),
                        QRectF(refresh->geometry()).center().y(), 1.0);
            // Both labels on the header's first baseline.
            EXPECT_NEAR(toggle->y() + toggle->firstBaseline(), header->firstBaseline(), 1);
            EXPECT_NEAR(refresh->y() + refresh->firstBaseline(), header->firstBaseline(), 1);
            EXPECT_EQ(toggle->geometry().right() + 1 + 8, refresh->x());
            // Containment is checked as well, since at 720 pixels the long title competes with the
            // two controls for room.
            EXPECT_TRUE(header->rect().contains(toggle->geometry()));
        }
    }
}

TEST(SectionHeaderTest, TrailingItemsTakeTheWidthsSetOnThemAndStayInside)
{
    // A minimum above the size hint (the network page's Refresh), a fixed width below it,
    // and one at its hint, at a roomy width and at the header's own minimum.
    UiHarness ui(ThemeColors::dark(), {900, 300});
    auto* header = new SectionHeader(Section::duskmap, ui.root.get());
    header->setModeControl(new ThemedButton("Simple", ButtonStyle::ghost));
    auto* wide = new ThemedButton("Refresh", ButtonStyle::secondary);
    // The offsets of 30 above and 40 below are taken from the size hint and not written as
    // absolute widths, so the cases stay on the intended side of the hint whatever font is in use.
    wide->setMinimumWidth(wide->sizeHint().width() + 30);
    auto* narrow = new ThemedButton("A rather long label", ButtonStyle::secondary);
    narrow->setFixedWidth(narrow->sizeHint().width() - 40);
    auto* plain = new ThemedButton("Export", ButtonStyle::ghost);
    header->addTrailing(wide);
    header->addTrailing(narrow);
    header->addTrailing(plain);
    ui.root->show();

    // The second width is the header's own minimum, the tightest case in which it still promises
    // to hold all its items. The size hints are read after the items are added, so they count.
    for (const int width : {800, header->minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        header->setGeometry(0, 0, width, header->heightForWidth(width));
        EXPECT_EQ(wide->width(), wide->minimumWidth());
        // setFixedWidth() sets minimum and maximum to the same value, so maximumWidth() reads the
        // fixed width back.
        EXPECT_EQ(narrow->width(), narrow->maximumWidth());
        EXPECT_EQ(plain->geometry().right(), width - 1);
        QWidget* previous = nullptr;
        // Listing direct children leaves out widgets nested inside the buttons. The gap check
        // compares neighbours in child order, so it relies on the items having been added from
        // left to right: mode control, wide, narrow, plain.
        for (QWidget* item : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (dynamic_cast<SpokenWords*>(item)) // the header's own words, told to readers
                continue;
            EXPECT_TRUE(header->rect().contains(item->geometry()));
            // The title has to give way to the items: none of them may start before the title's
            // rectangle has ended.
            EXPECT_GT(item->x(), header->titleRect().right());
            if (previous)
                EXPECT_EQ(previous->geometry().right() + 1 + 8, item->x());
            previous = item;
        }
    }
}

// A long title goes through two stages, first a smaller font down to a floor of 70 percent, then
// an ellipsis if it still does not fit. The text is long enough to need both at 320 pixels.
TEST(SectionHeaderTest, ALongTitleShrinksToSeventyPercentThenTruncatesAndSubtitlesWrap)
{
    UiHarness ui;
    const QString title = "Optimize Internet Speed for every device in the house, twice over";
    auto* header = new SectionHeader(std::nullopt, title,
                                     QString("A subtitle that is long enough "
                                             "to need a second line in a narrow header"),
                                     ui.root.get());
    header->setGeometry(0, 0, 320, header->heightForWidth(320));
    // The title style follows the desktop's text size: 22 design pixels at the usual size.
    const int full = AppFont::title().pixelSize();
    // The floor is rounded up to a whole pixel size: 22 * 0.7 is 15.4, which gives 16.
    EXPECT_EQ(header->titleFont().pixelSize(), static_cast<int>(std::ceil(full * 0.7)));
    EXPECT_TRUE(header->displayedTitle().endsWith(QChar(0x2026)));
    // Height must grow as width shrinks, because the subtitle takes more lines at 320 than at
    // 1600.
    EXPECT_GT(header->heightForWidth(320), header->heightForWidth(1600));

    auto* shortOne = new SectionHeader(std::nullopt, "Tools", std::nullopt, ui.root.get());
    shortOne->setGeometry(0, 0, 320, 60);
    // A title that fits is left alone, so shrinking must not apply merely because the header is
    // narrow.
    EXPECT_EQ(shortOne->titleFont().pixelSize(), full);
    EXPECT_EQ(shortOne->displayedTitle(), QString("Tools"));
}

// ---- Score ring and stat tile ----

TEST(ScoreRingTest, ScoresAreClampedAndNonFiniteOnesReadAsZero)
{
    // Finite values are rounded and held within 0 to 100, so 99.6 becomes 100 and -5 becomes 0.
    // Positive infinity gives 0 and not 100: a value that is not a number at all must not look
    // like a perfect score.
    const struct {
        double in;
        int out;
    } cases[] = {{140, 100},  {-5, 0},           {72, 72},      {100, 100},    {0, 0},
                 {99.6, 100}, {std::nan(""), 0}, {INFINITY, 0}, {-INFINITY, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ScoreRing::clampScore(c.in), c.out) << c.in;

    // The constructor has to clamp too: 140 is stored as 100, and the arc fraction is then 100 /
    // 100, not 1.4.
    ScoreRing ring(140, HealthStatus::healthy, 120, std::nullopt);
    EXPECT_EQ(ring.score(), 100);
    EXPECT_DOUBLE_EQ(ring.drawnFraction(), 1.0);
}

// A caption replaces the status words on screen but not in the spoken label, so a screen reader
// still hears the status that the caption may leave out.
TEST(ScoreRingTest, SpeaksItsScoreWithTheStatusLabelEvenWithACaption)
{
    ScoreRing plain(72, HealthStatus::attention, 120, std::nullopt);
    EXPECT_EQ(plain.spokenLabel(), QString("Health score 72 out of 100, Needs attention"));
    EXPECT_EQ(plain.captionText(), QString("Needs attention"));
    ScoreRing captioned(12, HealthStatus::critical, 120, QString("Act soon"));
    EXPECT_EQ(captioned.captionText(), QString("Act soon"));
    EXPECT_EQ(captioned.accessibleName(), QString("Health score 12 out of 100, Critical"));
}

// The colour on the ring's centre line at a clockwise angle from twelve o'clock.
QColor ringSample(const QImage& image, const ScoreRing& ring, double degreesFromTop)
{
    // ringRect() is in the ring's own coordinates while the image covers the whole root, so the
    // rectangle is shifted by the ring's position before sampling.
    const QRectF r = ring.ringRect().translated(ring.pos());
    const double a = degreesFromTop * std::numbers::pi / 180.0;
    // Sine drives x and cosine is subtracted from y because image y grows downwards. An angle of 0
    // gives the top of the circle, 90 its rightmost point, and -45 a point left of the top.
    return pixel(image, r.center().x() + r.width() / 2 * std::sin(a),
                 r.center().y() - r.height() / 2 * std::cos(a));
}

// Three sample angles tell start and direction apart. A score of 25 covers 0 to 90 degrees, so 45
// is lit while 200 and -45 are not. An arc growing the other way would light -45 instead, and one
// starting at three o'clock would miss 45.
TEST(ScoreRingTest, TheArcStartsAtTwelveOClockAndGrowsClockwise)
{
    const QColor green = ThemeColors::dark().statusHealthy;
    for (int score : {0, 25, 100}) {
        SCOPED_TRACE(score);
        UiHarness ui(ThemeColors::dark(), {220, 220});
        auto* ring = new ScoreRing(score, HealthStatus::healthy, 150, std::nullopt, ui.root.get(),
                                   &ui.driver);
        ring->move(0, 0);
        ring->resize(ring->sizeHint());
        ui.root->show();
        const QImage image = ui.render(Qt::black);
        // The limit is wide because the lit arc need not match the status colour exactly; it has
        // to separate arc from track, not prove a shade.
        const bool near45 = colorDistance(ringSample(image, *ring, 45), green) < 140;
        const bool nearMinus45 = colorDistance(ringSample(image, *ring, -45), green) < 140;
        const bool near200 = colorDistance(ringSample(image, *ring, 200), green) < 140;
        EXPECT_EQ(near45, score >= 25);
        EXPECT_EQ(near200, score == 100);
        EXPECT_EQ(nearMinus45, score == 100);
        // The track alone is the faint border colour.
        if (score == 0)
            EXPECT_LT(colorDistance(
                          ringSample(image, *ring, 90),
                          blend(Qt::black, PaintKit::withOpacity(ThemeColors::dark().border, 0.5))),
                      12);
    }
}

// The ring holds a drawn fraction apart from its score. A later score makes that fraction travel
// to the new value while the driver ticks, or jump there when motion is reduced.
TEST(ScoreRingTest, LaterScoresEaseOutUnlessReduceMotionIsOn)
{
    UiHarness ui;
    auto* ring =
        new ScoreRing(40, HealthStatus::attention, 120, std::nullopt, ui.root.get(), &ui.driver);
    ui.root->show();
    EXPECT_DOUBLE_EQ(ring->drawnFraction(), 0.4); // the first score is drawn at once
    ring->setScore(80, HealthStatus::healthy);
    ui.advance(0.4);
    // The way from 0.4 to 0.8 has its middle at 0.6, so a value above 0.6 at half time rules out
    // linear motion, and one below 0.8 shows that it has not finished.
    EXPECT_GT(ring->drawnFraction(), 0.6); // ease-out: past half-way at half time
    EXPECT_LT(ring->drawnFraction(), 0.8);
    // This brings the total to 0.9 seconds, past the end of the animation, so the fraction must
    // rest exactly on the target without overshooting.
    ui.advance(0.5);
    EXPECT_DOUBLE_EQ(ring->drawnFraction(), 0.8);

    ui.prefs.setReduceMotionOverride(true);
    ring->setScore(10, HealthStatus::critical);
    EXPECT_DOUBLE_EQ(ring->drawnFraction(), 0.1);
    // A jump must leave no animation behind, or the driver would go on ticking for a ring that no
    // longer changes.
    EXPECT_FALSE(ui.driver.isTicking());
}

// The colour comes from an optional flag and not from the sign in the text, since a rise such as
// +2 % may be good or bad. A missing flag is a third case with a neutral colour, distinct from
// false.
TEST(StatTileTest, TheDeltaColourComesOnlyFromItsFlag)
{
    const ThemeColors& c = ThemeColors::light();
    EXPECT_EQ(StatTile::deltaColor(c, true), c.success);
    EXPECT_EQ(StatTile::deltaColor(c, false), c.live);
    EXPECT_EQ(StatTile::deltaColor(c, std::nullopt), c.muted);
    StatTile two("CPU", "12 %", std::nullopt, std::nullopt);
    StatTile three("CPU", "12 %", QString("+2 %"), true);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_EQ(three.lineCount(), 3);
    // A tile without a delta does not reserve room for one, so tiles of the two sorts differ in
    // height.
    EXPECT_LT(two.sizeHint().height(), three.sizeHint().height());
}

// ---- Empty states ----

TEST(EmptyStateTest, KindsPickTheirSymbolAndColourAndUnavailableNamesTheSection)
{
    const ThemeColors& c = ThemeColors::dark();
    using Kind = EmptyStateContent::Kind;
    EXPECT_EQ(EmptyStateContent::defaultSymbol(Kind::clean), "checkmark.seal.fill");
    EXPECT_EQ(EmptyStateContent::defaultSymbol(Kind::unavailable), "lock.slash");
    EXPECT_EQ(EmptyStateContent::defaultSymbol(Kind::info), "tray");
    EXPECT_EQ(EmptyStateContent::iconColor(Kind::clean, c), c.success);
    EXPECT_EQ(EmptyStateContent::iconColor(Kind::unavailable, c), c.faint);
    EXPECT_EQ(EmptyStateContent::iconColor(Kind::info, c), c.muted);

    // The content is still of the unavailable kind, but it carries the section's own symbol, which
    // takes precedence over the kind's default.
    const auto cleanup = EmptyStateContent::unavailable(Section::cleanup, "macOS");
    EXPECT_EQ(cleanup.kind, Kind::unavailable);
    EXPECT_EQ(cleanup.title, QString("Nothing to show here yet"));
    EXPECT_EQ(cleanup.message,
              QString("Varnelle doesn't have enough to show on Cleanup yet on this device."));
    EXPECT_EQ(cleanup.symbolName(), "wand.and.sparkles"); // the section's, never the lock
    // The platform name does not influence the result: both calls must compare equal, so neither
    // the message nor any other compared field may mention it.
    EXPECT_EQ(cleanup, EmptyStateContent::unavailable(Section::cleanup, "Linux"));
}

// The state fills the 800 by 600 root, so the centre column is x = 400. The symbol's top must lie
// between 220 and 300, above the middle line, because the title stands below it and the pair is
// centred together.
TEST(EmptyStateTest, CentresItselfInALargeContainer)
{
    UiHarness ui(ThemeColors::dark(), {800, 600});
    auto* state = new EmptyState(
        {EmptyStateContent::Kind::clean, "Nothing to clean", std::nullopt, std::nullopt},
        ui.root.get());
    state->setGeometry(ui.root->rect());
    ui.root->show();
    const QRectF symbol = state->symbolRect();
    EXPECT_NEAR(symbol.center().x(), 400, 1);
    EXPECT_GT(symbol.top(), 220); // the symbol and title sit around the middle
    EXPECT_LT(symbol.top(), 300);
    const QImage image = ui.render(Qt::black);
    // The sample is taken six pixels below the symbol's top on the centre column, to land inside
    // the filled shape and not on its antialiased edge.
    EXPECT_LT(colorDistance(pixel(image, 400, symbol.top() + 6), ThemeColors::dark().success), 60);
}

// ---- Sidebar ----

TEST(SidebarTest, SelectionWinsOverHover)
{
    const ThemeColors& c = ThemeColors::dark();
    // The selected fill is the translucent accent already flattened onto the panel colour, and
    // hovering changes nothing about it. An idle row has no fill at all, hence the alpha of 0
    // below.
    EXPECT_EQ(SidebarItem::backgroundFill(c, true, true), composited(c.accentSoft, c.panel));
    EXPECT_EQ(SidebarItem::backgroundFill(c, true, false), composited(c.accentSoft, c.panel));
    EXPECT_EQ(SidebarItem::backgroundFill(c, false, true), c.surfaceHover);
    EXPECT_EQ(SidebarItem::backgroundFill(c, false, false).alpha(), 0);

    // The rows are painted over black, which shows what each fill lets through: idle leaves the
    // black, hover blends with it, and the selected fill hides it.
    const struct {
        bool selected, hovering;
        QColor expected;
    } cases[] = {{false, false, Qt::black},
                 {false, true, blend(Qt::black, c.surfaceHover)},
                 {true, true, composited(c.accentSoft, c.panel)}};
    for (const auto& k : cases) {
        UiHarness ui(c, {260, 60});
        auto* row = new SidebarItem(Section::tools, k.selected, false, ui.root.get(), &ui.driver);
        row->setGeometry(0, 10, 256, 38);
        ui.root->show();
        row->setHovering(k.hovering);
        // The row starts at y = 10 and is 38 high, so 10 + 19 = 29 is its middle line. An x of 240
        // is near the trailing end of its 256 pixels, away from icon and title.
        EXPECT_LT(colorDistance(pixel(ui.render(Qt::black), 240, 29), k.expected), 3);
    }
}

// A click reports itself but does not select. The caller decides and then calls setSelected(),
// which is why the checked state stays false after the click and turns true later.
TEST(SidebarTest, TheWholeRowIsTheHitAreaAndItSpeaksThePageTitle)
{
    UiHarness ui;
    auto* row = new SidebarItem(Section::network, false, false, ui.root.get(), &ui.driver);
    row->setGeometry(0, 0, 256, 38);
    ui.root->show();
    QSignalSpy clicks(row, &QAbstractButton::clicked);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(245, 19)); // right of the title
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(row->isSelected()); // selection belongs to the caller
    EXPECT_EQ(row->text(), QString("Roamglass"));
    // Named what it shows; the page's full title is its description; the page shown is its
    // checked state, which a reader speaks.
    EXPECT_EQ(row->accessibleName(), QString("Roamglass"));
    EXPECT_EQ(row->accessibleDescription(), QString("Optimize Internet Speed"));
    // The same accessible interface is read before and after the selection changes, so its state
    // has to be looked up live from the row.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_FALSE(a->state().checked);
    row->setSelected(true);
    EXPECT_TRUE(a->state().checked);
    EXPECT_TRUE(row->accessibilityValue().isEmpty());
}

// The badge's phase runs from 0 to 1 and back while the driver ticks. Reduce Motion parks it at 1,
// the full-size end, and lifting the override starts it again on a row that is already showing.
TEST(SidebarTest, TheBadgeBreathesUnlessReduceMotionHoldsItStill)
{
    UiHarness ui;
    auto* row = new SidebarItem(Section::halvorn, false, true, ui.root.get(), &ui.driver);
    row->setGeometry(0, 0, 256, 38);
    ui.root->show();
    EXPECT_TRUE(row->isBadgeBreathing());
    EXPECT_EQ(row->accessibilityValue(), QString("Running"));
    EXPECT_DOUBLE_EQ(row->badgePhase(), 0.0);
    ui.advance(0.55);
    EXPECT_NEAR(row->badgePhase(), 0.5, 0.01);
    // One direction takes 1.1 seconds. The total is now 1.65, which is 1.1 out plus 0.55 back, so
    // the phase passes 0.5 again on its return.
    ui.advance(1.1); // and back again
    EXPECT_NEAR(row->badgePhase(), 0.5, 0.01);

    ui.prefs.setReduceMotionOverride(true);
    EXPECT_FALSE(row->isBadgeBreathing());
    EXPECT_DOUBLE_EQ(row->badgePhase(), 1.0);
    ui.prefs.setReduceMotionOverride(false);
    EXPECT_TRUE(row->isBadgeBreathing());

    // Removing the badge must end its animation and also clear the spoken "Running"; with nothing
    // else animated, the driver then stops.
    row->setShowsActivityBadge(false);
    EXPECT_FALSE(row->isBadgeBreathing());
    EXPECT_TRUE(row->accessibilityValue().isEmpty());
    EXPECT_FALSE(ui.driver.isTicking());

    // A row that appears under Reduce Motion shows a still badge at full size.
    UiHarness still;
    // The override is set before the row exists, so this covers the initial state and not the
    // switch from moving to still tested above.
    still.prefs.setReduceMotionOverride(true);
    auto* quiet = new SidebarItem(Section::halvorn, false, true, still.root.get(), &still.driver);
    still.root->show();
    EXPECT_FALSE(quiet->isBadgeBreathing());
    EXPECT_DOUBLE_EQ(quiet->badgePhase(), 1.0);
}

// Rows and buttons keep their fitted words between paints (the backdrop's drift repaints them
// unchanged again and again), yet show a new text, width or palette at once: one widget taken
// through the changes draws, after each, what a widget made in that state draws.
TEST(SidebarTest, RowsAndButtonsDrawnAfterAChangeMatchFreshOnes)
{
    // Neighbouring steps differ in a single property: text, width or palette. A mismatch therefore
    // points to the one change that failed to refresh the kept words.
    const struct {
        const char* what;
        QString text;
        int width;
        bool dark;
    } steps[] = {
        {"first", "Cloud Cleanup", 256, true},
        {"a new text", "Applications", 256, true},
        {"narrower: shrunk", "Applications", 150, true},
        {"narrower still: cut", "Applications", 90, true},
        {"the other palette", "Applications", 90, false},
        {"wider again", "Applications", 256, false},
    };
    // Both pictures are converted to one pixel format because QImage equality also depends on the
    // format.
    const auto drawn = [](QWidget& w) {
        return w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto palette = [](bool dark) {
        return dark ? ThemeColors::dark() : ThemeColors::light();
    };
    UiHarness ui(ThemeColors::dark(), {300, 120});
    auto* row = new SidebarItem(Section::cloudCleanup, true, false, ui.root.get(), &ui.driver);
    auto* button = new ThemedButton("", ButtonStyle::secondary, ui.root.get(), &ui.driver);
    ui.root->show();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ui.host->setColors(palette(s.dark));
        row->setText(s.text);
        row->setGeometry(0, 0, s.width, 38);
        button->setText(s.text);
        button->setGeometry(0, 50, s.width, 40);

        // The comparison widgets get a new harness at every step, so they cannot carry over
        // anything fitted for an earlier state.
        UiHarness fresh(palette(s.dark), {300, 120});
        auto* freshRow =
            new SidebarItem(Section::cloudCleanup, true, false, fresh.root.get(), &fresh.driver);
        freshRow->setText(s.text);
        freshRow->setGeometry(0, 0, s.width, 38);
        auto* freshButton =
            new ThemedButton(s.text, ButtonStyle::secondary, fresh.root.get(), &fresh.driver);
        freshButton->setGeometry(0, 50, s.width, 40);
        fresh.root->show();
        EXPECT_EQ(drawn(*row), drawn(*freshRow));
        EXPECT_EQ(drawn(*button), drawn(*freshButton));
    }
}

// Progress is cleaned when the status is built, so the held value, percent and texts agree.
// Out-of-range input is clamped (1.7 is held as 1) and NaN or infinity becomes 0. Percent rounds
// halves up: 0.125 is 12.5 and reads 13, and 0.005 is 0.5 and reads 1.
TEST(SidebarScanProgressTest, StatusMaths)
{
    using Status = SidebarScanProgress::Status;
    const struct {
        double progress;
        double held;
        int percent;
    } cases[] = {{-0.2, 0, 0},     {1.7, 1, 100},        {0.125, 0.125, 13}, {0.005, 0.005, 1},
                 {0.42, 0.42, 42}, {std::nan(""), 0, 0}, {INFINITY, 0, 0},   {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        const Status s("Cleanup", c.progress);
        EXPECT_DOUBLE_EQ(s.progress, c.held);
        EXPECT_EQ(s.percent(), c.percent);
    }
    // The label already holds a dot of its own, which must pass through untouched. The screen text
    // adds another dot and a percent sign, while the spoken text uses a comma and the word.
    const Status s("Cleanup · 3 of 9", 0.125);
    EXPECT_EQ(s.statusLine(), QString("Cleanup · 3 of 9 \u00B7 13%"));
    EXPECT_EQ(s.spokenLabel(), QString("Cleanup · 3 of 9, 13 percent"));
    EXPECT_EQ(Status("A", 0.5), Status("A", 0.5));
    EXPECT_NE(Status("A", 0.5), Status("B", 0.5));
}

// The footer keeps its 18 pixels whether or not something runs, so the sidebar does not jump when
// a scan starts. With no status it is still a widget of full height, but it reports itself
// invisible to screen readers.
TEST(SidebarScanProgressTest, TheFooterKeepsItsHeightAndFillsInProportion)
{
    UiHarness ui;
    auto* footer = new SidebarScanProgress(std::nullopt, ui.root.get());
    footer->setGeometry(0, 0, 200, 18);
    ui.root->show();
    EXPECT_EQ(footer->height(), 18);
    EXPECT_DOUBLE_EQ(footer->fillWidth(), 0);
    // Named the same whatever runs (silent and hidden with nothing running); what runs and how
    // far is its value.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(footer);
    EXPECT_EQ(a->text(QAccessible::Name), QString("Scan progress"));
    EXPECT_TRUE(a->state().invisible);
    footer->setStatus(SidebarScanProgress::Status("Pellwick", 0.25));
    EXPECT_EQ(footer->height(), 18);
    // A quarter of the 200 pixel width: 200 * 0.25 = 50.
    EXPECT_DOUBLE_EQ(footer->fillWidth(), 50);
    EXPECT_LE(footer->barRect().bottom(), 18);
    EXPECT_EQ(a->text(QAccessible::Name), QString("Scan progress"));
    EXPECT_EQ(a->text(QAccessible::Value), QString("Pellwick, 25 percent"));
    EXPECT_FALSE(a->state().invisible);
}

// ---- Skeletons ----

TEST(SkeletonTest, RowsAlternateTheirUpperLineWidths)
{
    UiHarness ui(ThemeColors::dark(), {800, 300});
    auto* list = new SkeletonList(4, std::nullopt, ui.root.get(), &ui.driver);
    list->setGeometry(0, 0, 800, list->sizeHint().height());
    // Rows with an even index get the longer upper line and odd ones the shorter, while the lower
    // and trailing pieces stay the same size in all four.
    const double widths[] = {220, 160, 220, 160};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(list->rowRects(i).upper.width(), widths[i]);
        EXPECT_DOUBLE_EQ(list->rowRects(i).lower.width(), 120);
        EXPECT_DOUBLE_EQ(list->rowRects(i).trailing.width(), 60);
    }
    EXPECT_EQ(list->spokenLabel(), QString("Loading"));
    // Zero rows is a valid list: it takes no height but still says that something is loading.
    SkeletonList empty(0, std::nullopt);
    EXPECT_EQ(empty.sizeHint().height(), 0);
    EXPECT_EQ(empty.accessibleName(), QString("Loading"));
    SkeletonList captioned(3, QString("Analyzing your device…"));
    EXPECT_EQ(captioned.accessibleName(), QString("Analyzing your device…"));
}

// The shimmer band has a resting place for reduced motion, and whether a sweep starts is settled
// when the block is shown. Changing the preference in between ends the resting place but starts
// nothing.
TEST(SkeletonTest, UnderReduceMotionTheBandStandsStillOverTheLeadingSixtyPercent)
{
    UiHarness ui;
    ui.prefs.setReduceMotionOverride(true);
    auto* block = new SkeletonBlock(12, 6, ui.root.get(), &ui.driver);
    block->setGeometry(10, 10, 200, 12);
    ui.root->show();
    EXPECT_FALSE(block->shimmer().isSweeping());
    // bandRect() takes the block's area in the block's own coordinates, so it begins at 0, 0
    // although the block sits at 10, 10. The band then covers 0.6 * 200 = 120.
    const QRectF band = block->shimmer().bandRect(QRectF(0, 0, 200, 12));
    EXPECT_DOUBLE_EQ(band.left(), 0);
    EXPECT_DOUBLE_EQ(band.width(), 120);

    // Turning Reduce Motion off does not start a sweep while the block stays on screen.
    ui.prefs.setReduceMotionOverride(false);
    EXPECT_FALSE(block->shimmer().isSweeping());
    EXPECT_LT(block->shimmer().bandRect(QRectF(0, 0, 200, 12)).right(), 0); // waiting off-edge
    // Hiding and showing again is what makes the block look at the preference anew and begin its
    // sweep.
    block->hide();
    block->show();
    EXPECT_TRUE(block->shimmer().isSweeping());
}

TEST(SkeletonTest, TheBandSweepsAcrossAndNeverShowsOutsideTheBlock)
{
    UiHarness ui(ThemeColors::dark(), {240, 60});
    auto* block = new SkeletonBlock(28, 8, ui.root.get(), &ui.driver);
    block->setGeometry(20, 16, 200, 28);
    ui.root->show();
    EXPECT_TRUE(block->shimmer().isSweeping());
    // The sweep starts well outside the block: -260 is -1.3 times the width of 200. After 0.6
    // seconds the band's left edge meets the block's.
    EXPECT_NEAR(block->shimmer().bandRect(QRectF(0, 0, 200, 28)).left(), -260, 1e-6);
    ui.advance(0.6);
    EXPECT_NEAR(block->shimmer().bandRect(QRectF(0, 0, 200, 28)).left(), 0, 1e-6);
    const QImage image = ui.render(Qt::black);
    // The first sample is the very corner of the block at 20, 16, and the second lies four pixels
    // above its top edge. Both must stay black while the band is over the block, so the band is
    // clipped to the rounded shape.
    EXPECT_EQ(pixel(image, 20, 16), QColor(Qt::black)); // the rounded corner stays clear
    EXPECT_EQ(pixel(image, 100, 12), QColor(Qt::black));
    EXPECT_GT(pixel(image, 60, 30).red(), ThemeColors::dark().surface.red() + 20); // brightened
    // The clock now stands at 1.3 seconds, just into the second sweep, so the phase is strongly
    // negative again. The band does not travel back the way it came.
    ui.advance(0.7);
    EXPECT_LT(block->shimmer().phase(), -0.9); // jumped back and sweeps again
    EXPECT_TRUE(block->shimmer().isSweeping());
}

// ---- Aurora and brand mark ----

TEST(AuroraTest, GlowPlacement)
{
    // At rest the glows mirror each other: one centre is 81 from the left and top, the other 81
    // from the right (1000 - 919) and bottom (600 - 519).
    const auto rest = AuroraBackground::glows({1000, 600}, 0);
    EXPECT_DOUBLE_EQ(rest.diameter, 540);
    EXPECT_NEAR(rest.centerOne.x(), 81, 1e-9);
    EXPECT_NEAR(rest.centerOne.y(), 81, 1e-9);
    EXPECT_NEAR(rest.centerTwo.x(), 919, 1e-9);
    EXPECT_NEAR(rest.centerTwo.y(), 519, 1e-9);
    // At full drift the first centre has moved by 18 and -14 and the second by -16 and 12, so they
    // move in opposite directions by unequal amounts.
    const auto drifted = AuroraBackground::glows({1000, 600}, 1);
    EXPECT_NEAR(drifted.centerOne.x(), 99, 1e-9);
    EXPECT_NEAR(drifted.centerOne.y(), 67, 1e-9);
    EXPECT_NEAR(drifted.centerTwo.x(), 903, 1e-9);
    EXPECT_NEAR(drifted.centerTwo.y(), 531, 1e-9);
    // A drift that is not a number counts as rest, so it cannot spread into the coordinates.
    EXPECT_EQ(AuroraBackground::glows({1000, 600}, std::nan("")).centerOne, rest.centerOne);
}

// The two preferences act separately: reduced transparency removes the glows from the picture, and
// reduced motion stops the drift and returns it to 0.
TEST(AuroraTest, ReduceTransparencyLeavesThePlainGradientAndReduceMotionKeepsGlowsAtRest)
{
    UiHarness ui(ThemeColors::dark(), {400, 300});
    auto* aurora = new AuroraBackground(ui.root.get(), &ui.driver);
    aurora->setGeometry(ui.root->rect());
    ui.root->show();
    EXPECT_TRUE(aurora->isDrifting());
    // The harness clock is not advanced in this test, so the glow centre computed for a drift of 0
    // is the right spot to sample.
    const auto glow = AuroraBackground::glows({400, 300}, 0);
    const QColor lit = pixel(ui.render(), glow.centerOne.x(), glow.centerOne.y());

    ui.prefs.setReduceTransparencyOverride(true);
    const QImage plain = ui.render();
    // The expected backdrop is painted separately with the theme's three gradient colours running
    // from the top left to the bottom right corner, and then compared at the glow's centre.
    QImage gradient(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&gradient);
    p.fillRect(gradient.rect(),
               PaintKit::linearGradient(QRectF(0, 0, 400, 300), {0, 0}, {1, 1},
                                        {{0.0, ThemeColors::dark().bgGradientTop},
                                         {0.5, ThemeColors::dark().bgGradientMid},
                                         {1.0, ThemeColors::dark().bgGradientBot}}));
    // The painter has to finish before the image's pixels are read.
    p.end();
    const QColor bare = pixel(plain, glow.centerOne.x(), glow.centerOne.y());
    EXPECT_LT(colorDistance(bare, pixel(gradient, glow.centerOne.x(), glow.centerOne.y())), 4);
    EXPECT_GT(colorDistance(lit, bare), 40); // the accent glow lit that spot

    ui.prefs.setReduceMotionOverride(true);
    EXPECT_FALSE(aurora->isDrifting());
    EXPECT_DOUBLE_EQ(aurora->drift(), 0.0);
}

TEST(BrandLogoTest, WithoutThePictureTheMarkIsTheSparklesSymbolInAClippedSquare)
{
    EXPECT_FALSE(BrandLogo::cachedImage().has_value()); // no "BrandLogo" picture is shipped
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A transparent start means that any pixel with alpha afterwards was painted by the mark.
    image.fill(Qt::transparent);
    QPainter p(&image);
    BrandLogo::paint(p, QRectF(0, 0, 40, 40), Qt::white);
    p.end();
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++inked;
                // The limits leave a margin of 6 on all sides, so the symbol keeps to the middle
                // 28 of the 40 pixels and away from the square's edges.
                EXPECT_GE(x, 6);
                EXPECT_LT(x, 34);
                EXPECT_GE(y, 6);
                EXPECT_LT(y, 34);
            }
    // The position checks run just for painted pixels and would pass on an empty image, so a
    // minimum amount of ink is required as well.
    EXPECT_GT(inked, 100);
}

// ---- Action row ----

TEST(ActionRowTest, TrailingTextWinsAndZeroBytesIsANumber)
{
    // With both a size and a trailing text given, the text is shown and the size is ignored.
    ActionRow both({"trash.fill", "Trash", std::nullopt, 2'000'000, QString("Soon"), true,
                    std::nullopt, false});
    EXPECT_EQ(both.trailingValue(), QString("Soon"));
    ActionRow zero(
        {"trash.fill", "Trash", std::nullopt, 0, std::nullopt, true, std::nullopt, false});
    // The size is optional, so 0 is a real value and differs from having none. Number and unit are
    // joined by a no-break space, which keeps them on one line.
    EXPECT_EQ(zero.trailingValue(), QString("0\u00A0bytes"));
    ActionRow none({"trash.fill", "Trash", std::nullopt, std::nullopt, std::nullopt, true,
                    std::nullopt, false});
    EXPECT_EQ(none.trailingValue(), std::nullopt);
    EXPECT_EQ(none.toggle(), nullptr);
    EXPECT_EQ(zero.spokenLabel(), QString("Trash, 0\u00A0bytes"));
}

// The last two values decide the trailing space: true, false gives a switch, no state with true
// keeps its space empty, and no state with false keeps none. The first two rows must therefore end
// their values at the same x, while the third uses the full width.
TEST(ActionRowTest, ReservedSwitchSpaceLinesValuesUpWithRowsThatHaveASwitch)
{
    UiHarness ui(ThemeColors::dark(), {500, 200});
    auto* withSwitch = new ActionRow(
        {"doc.text", "A", std::nullopt, 1000, std::nullopt, true, true, false}, ui.root.get());
    auto* reserved =
        new ActionRow({"doc.text", "B", std::nullopt, 1000, std::nullopt, true, std::nullopt, true},
                      ui.root.get());
    auto* plain = new ActionRow(
        {"doc.text", "C", std::nullopt, 1000, std::nullopt, true, std::nullopt, false},
        ui.root.get());
    for (ActionRow* row : {withSwitch, reserved, plain})
        row->resize(480, row->sizeHint().height());
    ui.root->show();
    EXPECT_DOUBLE_EQ(withSwitch->trailingValueRight(), reserved->trailingValueRight());
    EXPECT_DOUBLE_EQ(plain->trailingValueRight(), 480);
    EXPECT_EQ(reserved->toggle(), nullptr);
    ASSERT_NE(withSwitch->toggle(), nullptr);
    // The row is 480 wide, so its last pixel is 479 and the switch reaches it.
    EXPECT_EQ(withSwitch->toggle()->geometry().right(), 479);
}

// A child of a disabled Qt widget is disabled too, so the click never reaches the switch. The same
// click after enabling the row must count once, which shows that the first one failed for that
// reason alone.
TEST(ActionRowTest, ADisabledRowIsHalfOpaqueAndItsSwitchCannotBeFlipped)
{
    UiHarness ui(ThemeColors::dark(), {500, 80});
    auto* row = new ActionRow(
        {"folder.fill", "Locked", QString("Needs access"), 1234, std::nullopt, false, false, false},
        ui.root.get());
    row->setGeometry(0, 0, 480, row->sizeHint().height());
    QSignalSpy toggles(row, &ActionRow::toggled);
    ui.root->show();
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_FALSE(row->isOn());
    // Sizes are shown in whole kilobytes here: 1234 bytes reads 1 KB.
    EXPECT_EQ(row->trailingValue(), QString("1\u00A0KB"));

    row->setEnabled(true);
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_TRUE(row->isOn());

    // The icon tile at half opacity when disabled.
    const QImage enabledImage = ui.render(Qt::black);
    row->setEnabled(false);
    const QImage disabledImage = ui.render(Qt::black);
    const int y = row->height() / 2;
    // Both pictures are taken with the switch on, so opacity is the difference at this spot. Over
    // black, half opacity halves a channel: a red of 80 would become 40. The tolerance of 3
    // absorbs rounding.
    EXPECT_NEAR(pixel(disabledImage, 3, y).red(), pixel(enabledImage, 3, y).red() / 2.0, 3);
}

} // namespace
} // namespace varnelle
