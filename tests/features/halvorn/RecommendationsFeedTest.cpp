/*
 * Builds feeds and single cards of recommendations on a test harness and checks what comes out:
 * the order of the cards, the accent colour of a severity, the geometry at a given width, and what
 * a button press reports. The data starts as plain recommendation values, passes through the feed
 * into cards, and is read back from those cards. Geometry is asked for by width, so those tests
 * don't show a window. The last test does show one and writes pictures to disk for a person to
 * look at.
 */
#include "features/halvorn/RecommendationsFeed.h"

#include "ui/UiTestSupport.h"
#include "ui/controls/ThemedButton.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QVBoxLayout>

namespace varnelle {
namespace {

using namespace test;

// The four parameters are what the tests vary. The remaining fields are fixed, so two
// recommendations made with the same arguments have equal contents.
Recommendation
rec(std::string id, Recommendation::Severity severity,
    Recommendation::Action action = Recommendation::Action::navigate(Section::cleanup),
    std::string title = "Clear out caches")
{
    Recommendation r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.detail = "Caches rebuild themselves as apps need them.";
    r.systemImage = "sparkles";
    r.severity = severity;
    r.impactLabel = "2.1 GB";
    r.actionTitle = "Review";
    r.action = std::move(action);
    return r;
}

// Reads the ids back through the cards rather than from the input list, so a comparison covers
// what the feed built and in which order.
std::vector<std::string> ids(const RecommendationsFeed& feed)
{
    std::vector<std::string> out;
    for (auto* card : feed.cards())
        out.push_back(card->recommendation().id);
    return out;
}

TEST(RecommendationsFeedTest, KeepsTheGivenOrderAndShowsNothingForNone)
{
    UiHarness harness;
    // This order matches no sort: by id it would be a, b, c, and by severity b, c, a or its
    // reverse. The harness is declared before the feed so that the feed is destroyed first and
    // leaves its parent. In the other order the parent would delete a child that lives on the
    // stack.
    RecommendationsFeed feed({rec("b", Recommendation::Severity::info),
                              rec("a", Recommendation::Severity::critical),
                              rec("c", Recommendation::Severity::suggested)},
                             {}, harness.root.get());
    EXPECT_EQ(ids(feed), (std::vector<std::string>{"b", "a", "c"}));
    feed.setRecommendations({});
    EXPECT_TRUE(feed.cards().empty());
    // An empty feed must ask for no height at all, not even margins, or the page would keep a gap.
    EXPECT_EQ(feed.sizeHint().height(), 0);
}

TEST(RecommendationsFeedTest, EachSeverityHasItsOwnAccent)
{
    for (const ThemeColors* colors : {&ThemeColors::dark(), &ThemeColors::light()}) {
        // Rebuilt for each palette, because the expected colours are read from the palette of the
        // current pass.
        const std::pair<Recommendation::Severity, QColor> cases[] = {
            {Recommendation::Severity::info, colors->info},
            {Recommendation::Severity::suggested, colors->accent},
            {Recommendation::Severity::important, colors->warn},
            {Recommendation::Severity::critical, colors->live},
        };
        for (const auto& [severity, expected] : cases)
            EXPECT_EQ(RecommendationCardBody::accentColor(severity, *colors), expected);
    }
}

TEST(RecommendationsFeedTest, NarrowCardsPutTheButtonUnderTheText)
{
    UiHarness harness;
    RecommendationCard card(rec("r", Recommendation::Severity::important), {}, harness.root.get());
    const auto* body = card.body();
    const auto wide = body->layoutFor(900);
    EXPECT_TRUE(wide.wide);
    EXPECT_TRUE(wide.badgeBesideTitle);
    EXPECT_GT(wide.button.left(), wide.detail.right());

    // 268 is 300 less a margin of 16 on both sides, the narrow width that the picture test at the
    // end gives its feed.
    const auto narrow = body->layoutFor(268);
    EXPECT_FALSE(narrow.wide);
    EXPECT_GE(narrow.button.top(), narrow.detail.bottom());
    // Under the text the button starts at the left edge, where in the wide row it stood to the
    // right of the detail.
    EXPECT_EQ(narrow.button.left(), 0);
    // Widening again brings the row back.
    EXPECT_TRUE(body->layoutFor(900).wide);
}

TEST(RecommendationsFeedTest, LongTitlesStopAtTwoLinesWithTheBadgeUnderneath)
{
    UiHarness harness;
    const std::string longTitle =
        "Move the very large folder of old exported videos and disk images that nobody opened "
        "for years somewhere else, or to the Trash once you have looked at it";
    RecommendationCard card(rec("r", Recommendation::Severity::suggested,
                                Recommendation::Action::navigate(Section::clutter), longTitle),
                            {}, harness.root.get());
    const auto l = card.body()->layoutFor(268);
    EXPECT_FALSE(l.badgeBesideTitle);
    EXPECT_GE(l.badge.top(), l.title.bottom());
    // U+2026 is the ellipsis, which proves that the title was cut and didn't merely happen to fit.
    EXPECT_TRUE(l.titleText.endsWith(QChar(0x2026)));
    const double lineHeight = QFontMetricsF(AppFont::subhead()).height();
    // The 4 is slack over two line heights. A third line would exceed it with any line taller than
    // 4.
    EXPECT_LE(l.title.height(), 2 * lineHeight + 4);
}

TEST(RecommendationsFeedTest, PressingAButtonHandsBackThatRecommendationOnce)
{
    UiHarness harness;
    std::vector<Recommendation> pressed;
    const auto navigate = rec("nav", Recommendation::Severity::info);
    const auto tool =
        rec("tool", Recommendation::Severity::critical, Recommendation::Action::runTool("freeRAM"));
    RecommendationsFeed feed(
        {navigate, tool}, [&pressed](const Recommendation& r) { pressed.push_back(r); },
        harness.root.get());
    // Pressed in reverse, the second card first, so a feed that reported cards by position in the
    // press order would fail. The captured list is declared before the feed and so outlives the
    // callback.
    feed.cards()[1]->body()->button()->click();
    feed.cards()[0]->body()->button()->click();
    // Catches a press that reports twice, and stops the test before the indexing below can run
    // past the end.
    ASSERT_EQ(pressed.size(), 2U);
    EXPECT_EQ(pressed[0], tool);
    EXPECT_EQ(pressed[1], navigate);
    // The feed itself changed nothing.
    EXPECT_EQ(ids(feed), (std::vector<std::string>{"nav", "tool"}));
}

TEST(RecommendationsFeedTest, ShotsInBothPalettes)
{
    for (auto [name, colors] :
         {std::pair{"dark", &ThemeColors::dark()}, std::pair{"light", &ThemeColors::light()}}) {
        // Two palettes by two widths give four pictures, from recommendations-300-dark.png to
        // recommendations-720-light.png.
        for (int width : {300, 720}) {
            UiHarness harness(*colors, {width, 560});
            auto* layout = new QVBoxLayout(harness.root.get());
            layout->setContentsMargins(16, 16, 16, 16);
            auto* feed = new RecommendationsFeed(
                {rec("a", Recommendation::Severity::critical,
                     Recommendation::Action::runTool("empty-trash"), "Empty the Trash"),
                 rec("b", Recommendation::Severity::important),
                 rec("c", Recommendation::Severity::suggested,
                     Recommendation::Action::navigate(Section::clutter),
                     "Look at the largest files in your Downloads folder and the old disk "
                     "images next to them"),
                 rec("d", Recommendation::Severity::info)},
                {}, harness.root.get());
            layout->addWidget(feed);
            // The stretch takes the spare height, so the cards aren't pulled apart to fill 560.
            layout->addStretch();
            harness.root->show();
            // Lets the pending show and layout events run, so the picture is taken of a laid-out
            // page.
            QCoreApplication::processEvents();
            const QString dir = QStringLiteral(VARNELLE_FEATURE_SHOTS_DIR);
            QDir().mkpath(dir);
            // The result of mkpath isn't looked at, so a folder that couldn't be made shows up
            // here as a failed save. The pixels themselves aren't compared with anything.
            EXPECT_TRUE(harness.render(colors->bg)
                            .save(dir + QStringLiteral("/recommendations-%1-%2.png")
                                            .arg(width)
                                            .arg(QLatin1String(name))));
        }
    }
}

} // namespace
} // namespace varnelle
