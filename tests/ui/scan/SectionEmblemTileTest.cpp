/*
 * Checks how a section's scan state turns into what its tile shows: which state wins when several
 * flags are set, the wording and tint that go with it, the emblem geometry, and the animated tile
 * itself. The state, copy and highlight tests compare returned values directly, while the shape
 * test queries paths and reads back painted pixels. The tile tests show the harness root and
 * advance time by chosen amounts before reading animation values. Checks made straight after
 * setState, with no advance in between, pin down what has to change at once.
 */
#include "ui/scan/SectionEmblemTile.h"
#include "ui/scan/SectionCheckStatus.h"
#include "ui/scan/SectionEmblems.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace varnelle {
namespace {

using Kind = SectionCheckStatus::Kind;
using test::UiHarness;

TEST(SectionCheckStatus, TilePrecedence)
{
    // The flags stand in the order forTile takes them, so a row reads as one call. Rows set
    // lower-ranked flags too: the first has every flag true and must still give unavailable, and
    // the fourth is complete and active at once and must count as completed. Findings matter only
    // once complete is set; without it the result is active or queued.
    struct Case {
        bool unavailable, failure, skipped, complete, findings, active;
        SectionCheckStatus want;
    };
    const auto findings = SectionCheckStatus::completed(SectionCheckOutcome::findings);
    const auto clear = SectionCheckStatus::completed(SectionCheckOutcome::clear);
    const Case cases[] = {
        {true, true, true, true, true, true, SectionCheckStatus::unavailable()},
        {false, true, false, true, false, false, SectionCheckStatus::failed()},
        {false, false, true, true, false, false, SectionCheckStatus::skipped()},
        {false, false, false, true, true, true, findings},
        {false, false, false, true, false, true, clear},
        {false, false, false, false, true, true, SectionCheckStatus::active()},
        {false, false, false, false, true, false, SectionCheckStatus::queued()},
        {false, false, false, false, false, false, SectionCheckStatus::queued()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SectionCheckStatus::forTile(c.unavailable, c.failure, c.skipped, c.complete,
                                              c.findings, c.active),
                  c.want);
    // Without this, an equality that ignored the outcome would let the findings and clear rows
    // above pass even if swapped.
    EXPECT_NE(findings, clear);
    EXPECT_NE(SectionScanCopy::spokenState(findings), SectionScanCopy::spokenState(clear));
}

TEST(SectionCheckStatus, CopyAndTint)
{
    EXPECT_EQ(SectionScanCopy::headline(Section::cleanup), QString("Looking for junk\u2026"));
    EXPECT_EQ(SectionScanCopy::working(Section::cleanup), QString("Measuring\u2026"));
    EXPECT_EQ(SectionScanCopy::headline(Section::network),
              QString("Measuring your connection\u2026"));
    EXPECT_EQ(SectionScanCopy::working(Section::network), QString("Checking\u2026"));
    EXPECT_EQ(SectionScanCopy::working(Section::protection), QString("Finding items\u2026"));
    // Sections without wording of their own share one generic headline, working line and accent
    // tint. Network is not among them: it has its own headline but the same "Checking" line.
    for (Section fallback :
         {Section::halvorn, Section::tools, Section::activity, Section::aiChat}) {
        EXPECT_EQ(SectionScanCopy::headline(fallback), QString("Scanning\u2026"));
        EXPECT_EQ(SectionScanCopy::working(fallback), QString("Checking\u2026"));
        EXPECT_EQ(SectionTint::color(fallback, ThemeColors::light()), ThemeColors::light().accent);
    }
    EXPECT_EQ(SectionTint::color(Section::cleanup, ThemeColors::dark()),
              ThemeColors::dark().success);
    EXPECT_EQ(SectionTint::color(Section::cleanup, ThemeColors::light()),
              ThemeColors::light().success);
    EXPECT_EQ(SectionTint::color(Section::cloudCleanup, ThemeColors::dark()),
              ThemeColors::dark().info);
    EXPECT_EQ(SectionScanCopy::spokenState(SectionCheckStatus::unavailable()),
              "not part of this scan");
    EXPECT_EQ(SectionScanCopy::spokenState(SectionCheckStatus::skipped()),
              "not included in this scan");
}

TEST(SectionEmblems, Highlights)
{
    EXPECT_DOUBLE_EQ(appGridHighlight(0, 0, true), 1);
    EXPECT_DOUBLE_EQ(storageMapHighlight(0, 0, true), 1);
    // The phase is scaled by nine cards, so 0.5 gives position 4.5. Cards 4 and 5 are each 0.5
    // away and share the light equally.
    EXPECT_DOUBLE_EQ(appGridHighlight(4, 0.5, true), 0.5); // halfway between cards 4 and 5
    EXPECT_DOUBLE_EQ(appGridHighlight(5, 0.5, true), 0.5);
    // Position 0.95 * 9 = 8.55 is 0.55 past card 8, which leaves it 0.45.
    EXPECT_DOUBLE_EQ(appGridHighlight(8, 0.95, true), 1 - std::abs(0.95 * 9 - 8));
    // Going round the end, card 0 is 9 - 8.55 = 0.45 away and gets 0.55.
    EXPECT_NEAR(appGridHighlight(0, 0.95, true), 1 - 0.45, 1e-9); // wraps from last to first
    // With the last argument false the result is a fixed dim level, even at phase 0.7.
    EXPECT_DOUBLE_EQ(appGridHighlight(3, 0.7, false), 0.18);
    EXPECT_DOUBLE_EQ(storageMapHighlight(2, 0.7, false), 0.12);
}

TEST(SectionEmblems, ShapesAndNonSquareOffers)
{
    // The gauge's track: a 240° arc open at the bottom.
    const QPainterPath track = EmblemShapes::arc(QRectF(0, 0, 100, 100), 150, 390);
    const QRectF b = track.boundingRect();
    EXPECT_NEAR(b.top(), 0, 0.5);
    // Both ends of the arc sit at the same height, since 390° is 30° and sin 30° = sin 150° = 0.5.
    // The bottom is therefore 50 + 25 = 75, not 100.
    EXPECT_NEAR(b.bottom(), 50 + 50 * std::sin(150 * M_PI / 180), 0.5);
    // The document's fold is left empty by a fill.
    const QPainterPath doc = EmblemShapes::document(QRectF(0, 0, 100, 100));
    EXPECT_FALSE(doc.contains(QPointF(80, 10)));
    EXPECT_TRUE(doc.contains(QPointF(30, 50)));

    // A 60 × 40 offer draws at 40, centred.
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the alpha checks below need this clear first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintSectionEmblem(p, QRectF(0, 0, 60, 40), Section::duskmap,
                       {QColor(255, 0, 0), 0, 0, false, &ThemeColors::dark()});
    p.end();
    // The centred 40-wide square spans x 10 to 50, so x = 5 and x = 55 fall in the empty margins
    // and (15, 5) falls inside.
    EXPECT_EQ(qAlpha(image.pixel(5, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(55, 20)), 0);
    EXPECT_GT(qAlpha(image.pixel(15, 5)), 0);
}

TEST(SectionEmblemTile, MotionStartsAndStopsWithTheActiveState)
{
    UiHarness ui;
    const QColor tint = SectionTint::color(Section::cleanup, ui.host->colors());
    auto* v = new SectionEmblemTile(Section::cleanup, SectionCheckStatus::active(), tint, 84,
                                    ui.root.get(), &ui.driver);
    ui.root->show();
    ui.advance(0.8);
    EXPECT_TRUE(v->isLive());
    EXPECT_GT(v->swing(), -1);
    EXPECT_GT(v->phase(), 0);
    // 0.55 is the halo's still value under reduced motion, so a live tile has to be above it.
    EXPECT_GT(v->haloOpacity(), 0.55);
    EXPECT_EQ(v->badgeOpacity(), 0);

    v->setState(SectionCheckStatus::completed(SectionCheckOutcome::findings));
    // Leaving the active state resets the motion values immediately, while the badge needs the
    // advance below to settle at full size and opacity.
    EXPECT_FALSE(v->isLive());
    EXPECT_EQ(v->swing(), 0);
    EXPECT_EQ(v->phase(), 0);
    EXPECT_EQ(v->badgeColor(), tint);
    ui.advance(1.5);
    EXPECT_NEAR(v->badgeScale(), 1, 1e-3);
    EXPECT_NEAR(v->badgeOpacity(), 1, 1e-3);

    v->setState(SectionCheckStatus::failed()); // badge changes in place
    EXPECT_NEAR(v->badgeOpacity(), 1, 1e-3);
    EXPECT_EQ(v->badgeColor(), ui.host->colors().warn);
    EXPECT_EQ(v->emblemColor(), ui.host->colors().faint);

    // Going back to queued drops the badge at once, with no fade to wait for.
    v->setState(SectionCheckStatus::queued());
    EXPECT_EQ(v->badgeOpacity(), 0);
}

TEST(SectionEmblemTile, ReduceMotionShowsStillLooks)
{
    UiHarness ui;
    // Set before the tiles are built, so they never start out animated.
    ui.prefs.setReduceMotionOverride(true);
    auto* active = new SectionEmblemTile(Section::protection, SectionCheckStatus::active(),
                                         Qt::magenta, 84, ui.root.get(), &ui.driver);
    auto* done = new SectionEmblemTile(Section::protection, SectionCheckStatus::skipped(),
                                       Qt::magenta, 34, ui.root.get(), &ui.driver);
    ui.root->show();
    ui.advance(0.5);
    EXPECT_FALSE(active->isLive());
    EXPECT_DOUBLE_EQ(active->haloOpacity(), 0.55);
    EXPECT_DOUBLE_EQ(active->plateScale(), 1);
    EXPECT_DOUBLE_EQ(done->badgeOpacity(), 1); // at once, no spring
    // The badge takes the theme's faint colour for a skipped check, not the magenta tint passed
    // in.
    EXPECT_EQ(done->badgeColor(), ui.host->colors().faint);
}

} // namespace
} // namespace varnelle
