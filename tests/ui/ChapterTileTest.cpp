/*
 * Checks the tiles that show a chapter's name, figure, share bar and fact, the grid that lays them
 * out, and the generated signature tokens. Many tests compare a tile updated through setContent()
 * or updateTiles() with a reference: a fresh tile given the same words, or a full paint of the
 * same window. This catches sizes, fonts or pixels left over from earlier content. The tests of
 * partial repainting need an exposed window and let its first paints finish before they record or
 * compare anything.
 */
#include "ui/controls/ChapterTile.h"
#include "ui/theme/UtilitySignatureTokens.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {
namespace {

// Makes content for one fixed chapter, "caches", with a fixed title, fact and colour. Tests vary
// only the share and, where they need it, the value, the hint or the action. The id is the same
// every time, which lets a grid accept one such content in place of another.
ChapterTileContent tileContent(double fraction, QString value = QStringLiteral("2.4 GB"),
                               std::optional<QString> hint = std::nullopt,
                               std::function<void()> action = {})
{
    return ChapterTileContent(QStringLiteral("caches"), QStringLiteral("Caches"), value, fraction,
                              QStringLiteral("41 folders"), QColor(80, 160, 255), hint, action);
}

// A 224-pixel tile has a bar of 200. A share of 0.5 fills 100 and 1.7 is held at 200, while
// negative, zero and NaN shares all keep the 5-pixel dot.
TEST(ChapterTileTest, TheBarClampsTheShareAndKeepsAFivePointDot)
{
    test::UiHarness ui;
    struct Case {
        double fraction;
        double fillShare; // of the strip; -1 for the 5-point minimum
    };
    // NaN fails every ordinary comparison, so a clamp can let it through; it has to end at the
    // minimum. Positive infinity counts as a full bar.
    const Case cases[] = {{-0.3, -1},
                          {0, -1},
                          {0.5, 0.5},
                          {1.7, 1},
                          {std::numeric_limits<double>::quiet_NaN(), -1},
                          {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        // The tile is a stack object with a parent. It is declared after the harness and so
        // destroyed before it, leaving its parent in time; in the other order the parent would
        // delete it too.
        ChapterTile tile(tileContent(c.fraction), ui.root.get());
        tile.resize(224, tile.sizeHint().height());
        const QRectF bar = tile.barRect();
        EXPECT_EQ(bar.width(), 200);
        EXPECT_EQ(tile.fillRect().width(), c.fillShare < 0 ? 5.0 : c.fillShare * 200);
        // The share the tile keeps must be finite as well, not just the width drawn from it.
        EXPECT_TRUE(std::isfinite(tile.content().fraction));
    }
}

// A new share draws the bar again only from the shorter fill's rounded end to the longer one's
// end (the whole bar while the shorter fill is all rounded end), and the window then shows what
// a full paint draws.
TEST(ChapterTileTest, ANewShareDrawsAgainOnlyWhereTheFillsEndsDiffer)
{
    struct Case {
        double from;
        double to;
        bool wholeBar;
    };
    // The bar is 200 wide, so 0.02 would be 4 pixels and falls under the 5-pixel minimum, as 0.0
    // does. In those two cases the shorter fill has no straight part, and the whole bar is drawn
    // again.
    const Case cases[] = {{0.5, 0.55, false},
                          {0.55, 0.5, false},
                          {0.9, 0.2, false},
                          {0.02, 0.6, true},
                          {0.6, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        test::UiHarness ui(ThemeColors::dark(), {300, 200});
        auto* tile = new ChapterTile(tileContent(c.from), ui.root.get());
        tile->setGeometry(20, 20, 224, tile->sizeHint().height());
        ui.render(ThemeColors::dark().bg); // the root's background
        ui.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
        // Lets the window's first paints finish. One arriving after the filter is installed would
        // be recorded as part of the update.
        QTest::qWait(20);
        test::PaintedRegion painted;
        tile->installEventFilter(&painted);

        tile->setContent(tileContent(c.to));
        QTest::qWait(20);
        const QRectF bar = tile->barRect();
        // The bar's rows across the tile's full width, rounded outwards to whole pixels and
        // widened by one above and below for soft edges.
        const QRect rows =
            QRectF(0, bar.top(), tile->width(), bar.height()).toAlignedRect().adjusted(0, -1, 0, 1);
        EXPECT_FALSE(painted.region.isEmpty());
        // Nothing is left once the bar's rows are taken away, so the name, the figure and the fact
        // were not painted again.
        EXPECT_TRUE(painted.region.subtracted(rows).isEmpty()) << "only the bar's rows";
        const QRect drawn = painted.region.boundingRect();
        if (c.wholeBar) {
            EXPECT_LE(drawn.left(), bar.left());
            // QRect::right() is the last pixel inside, one less than the edge that QRectF::right()
            // gives, hence the - 1.
            EXPECT_GE(drawn.right(), bar.right() - 1);
        } else {
            // From 0.5 to 0.55 with the bar starting at x 12, the fills end at 112 and 122. The
            // painted part must then begin after 112 - 12 = 100 and, by the next check, end by
            // 124.
            EXPECT_GT(drawn.left(), bar.left() + std::min(c.from, c.to) * bar.width() - 2 * 5 - 2);
            EXPECT_LE(drawn.right(), bar.left() + std::max(c.from, c.to) * bar.width() + 2);
        }
        // Takes what is on the screen, including pixels kept from before the update, while grab()
        // below paints the window again in full. Both are converted to one format so that the
        // images compare pixel by pixel.
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(ui.root->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown,
                  ui.root->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << "drawn in part as a full paint draws it";
    }
}

// The label is the title, the value and the fact in one phrase. The default hint is built from the
// title, and a hint given with the content replaces it.
TEST(ChapterTileTest, SpeaksItsLabelAndADefaultHint)
{
    const ChapterTileContent plain = tileContent(0.2);
    EXPECT_EQ(plain.spokenLabel(), QStringLiteral("Caches, 2.4 GB. 41 folders"));
    EXPECT_EQ(plain.spokenHint(), QStringLiteral("Opens the Advanced layer at Caches"));
    EXPECT_EQ(tileContent(0.2, QStringLiteral("1"), QStringLiteral("Shows caches")).spokenHint(),
              QStringLiteral("Shows caches"));
}

// The click lands 10 pixels from the right edge and 3 from the bottom, away from the words, so the
// whole tile has to act as one button.
TEST(ChapterTileTest, ClickingAnywhereRunsTheAction)
{
    test::UiHarness ui;
    int runs = 0;
    ChapterTile tile(tileContent(0.2, QStringLiteral("1"), std::nullopt, [&] { ++runs; }),
                     ui.root.get());
    tile.resize(300, tile.sizeHint().height());
    ui.root->show();
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(290, tile.height() - 3)); // empty corner
    EXPECT_EQ(runs, 1);
}

// The value's full size is 21 and the floor is 21 * 0.6 = 12.6. The upper check proves that the
// long value did shrink; without it a font that never changed would pass.
TEST(ChapterTileTest, ALongValueShrinksNoFurtherThanSixtyPercent)
{
    test::UiHarness ui;
    ChapterTile tile(tileContent(0.2, QStringLiteral("123,456,789,012,345 files")), ui.root.get());
    tile.resize(200, tile.sizeHint().height());
    // QFont reports a pixel size of -1 when the font was set in points, so the point size is used
    // then.
    const double size = tile.valueFont().pixelSize() > 0 ? tile.valueFont().pixelSize()
                                                         : tile.valueFont().pointSizeF();
    EXPECT_GE(size, 21 * 0.6 - 0.01);
    EXPECT_LT(size, 21);
}

// A name is shrunk first, and cut only if that is not enough. The short and the middle name must
// be shown complete, the last one must not.
TEST(ChapterTileTest, ALongNameShrinksToStayWholeAndOnlyAFarLongerOneIsCut)
{
    test::UiHarness ui;
    struct Case {
        QString name;
        bool whole;
    };
    for (const Case& c : {Case{QStringLiteral("Caches"), true},
                          Case{QStringLiteral("Startup & Extensions to Review"), true},
                          Case{QStringLiteral("Startup & Extensions to Review, and then some more "
                                              "words than any tile could hold"),
                               false}}) {
        SCOPED_TRACE(c.name.toStdString());
        ChapterTile tile(ChapterTileContent(QStringLiteral("x"), c.name, QStringLiteral("2"), 0.2,
                                            QStringLiteral("2 items"), QColor(80, 160, 255),
                                            std::nullopt, {}),
                         ui.root.get());
        // The middle name is about a third wider than this tile's line at full size.
        tile.resize(210, tile.sizeHint().height());
        const auto shown = tile.shownName();
        // True only if the text was kept exactly when the case expects it, so cutting too early
        // and not cutting at all both fail.
        EXPECT_EQ(shown.text == c.name, c.whole) << shown.text.toStdString();
        // The line is the tile's 210 less 24 for the sides, 186 pixels. The shown text is measured
        // in the font actually chosen, with half a pixel for rounding.
        EXPECT_LE(QFontMetricsF(shown.font).horizontalAdvance(shown.text), 210 - 24 + 0.5);
    }
}

// The second column comes in somewhere above 380 and no later than 384. A width too small for even
// one comfortable tile, such as 100, still gives one column and never zero.
TEST(ChapterTileGridTest, ColumnsFollowTheWidthAndAnEmptyGridTakesNoSpace)
{
    EXPECT_EQ(ChapterTileGrid::columnCount(380), 1);
    EXPECT_EQ(ChapterTileGrid::columnCount(384), 2);
    EXPECT_EQ(ChapterTileGrid::columnCount(400), 2);
    EXPECT_EQ(ChapterTileGrid::columnCount(100), 1);

    test::UiHarness ui;
    ChapterTileGrid empty({}, ui.root.get());
    // Without tiles the grid hides itself and also asks for no size.
    EXPECT_TRUE(empty.isHidden());
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));

    ChapterTileGrid grid({tileContent(0.1), tileContent(0.2), tileContent(0.3)}, ui.root.get());
    grid.resize(400, grid.heightForWidth(400));
    ui.root->show();
    const int tileH = grid.tiles()[0]->height();
    // Three tiles in two columns make two rows, so the height is two tiles and one gap of 12.
    EXPECT_EQ(grid.heightForWidth(400), 2 * tileH + 12);
    // QRect::right() is the last pixel inside the tile, so 1 is added to reach its edge before the
    // gap of 12.
    EXPECT_EQ(grid.tiles()[1]->geometry().left(), grid.tiles()[0]->geometry().right() + 1 + 12);
    EXPECT_EQ(grid.tiles()[2]->geometry().top(), tileH + 12);
    EXPECT_EQ(grid.accessibleName(), QStringLiteral("Chapters"));
}

// A tile given figure after figure, and then another width, draws what a new tile with the
// same figure at the same size draws: a figure that shrinks to fit, one that fits again, and
// the same figure at a width where it no longer fits.
TEST(ChapterTileTest, ANewFigureOrWidthDrawsAsAFreshTile)
{
    // One tile is kept through all the steps, and each step makes a new one to compare it with, so
    // a font or layout remembered from an earlier step shows up as a difference.
    test::UiHarness ui;
    ChapterTile tile(tileContent(0.2), ui.root.get());
    const int height = tile.sizeHint().height();
    // Draws the widget into a transparent image of its own size, with no window shown.
    const auto drawn = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image);
        return image;
    };
    // The order matters, since each step starts from what the one before left behind. The last two
    // keep the value of the step before them and change only the width, so there the resize alone
    // must bring the new fit.
    const struct {
        const char* value;
        int width;
    } steps[] = {{"2.4 GB", 200},
                 {"2.9 GB", 200},
                 {"123,456,789 files", 200},
                 {"2.9 GB", 200},
                 {"123,456,789 files", 200},
                 {"123,456,789 files", 120},
                 {"123,456,789 files", 320}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.value) + " at " + std::to_string(step.width));
        tile.resize(step.width, height);
        // Makes the tile work out its drawing for the old value at the new width, so that
        // setContent() has something out of date to replace.
        drawn(tile); // drawn at the old figure first, as on screen
        tile.setContent(tileContent(0.2, QString::fromUtf8(step.value)));
        ChapterTile fresh(tileContent(0.2, QString::fromUtf8(step.value)), ui.root.get());
        fresh.resize(step.width, height);
        // The font is compared as well as the picture, so a failure tells whether the size or the
        // drawing is at fault.
        EXPECT_EQ(tile.valueFont(), fresh.valueFont());
        EXPECT_EQ(drawn(tile), drawn(fresh));
    }
}

// Whatever part of a tile new words or a new share draw again, the window then shows what a
// full paint of the tile draws: in both palettes, with the tile focused or pressed, for a
// figure, a figure that shrinks to fit, a fact, a share, several at once and a new name.
TEST(ChapterTileTest, WhatANewFigureDrawsAgainMatchesAFullPaint)
{
    // The id, the colour and the hint stay the same, so a step differs only in the words and the
    // share it names.
    const auto content = [](QString name, QString value, double fraction, QString fact) {
        return ChapterTileContent(QStringLiteral("memory"), std::move(name), std::move(value),
                                  fraction, std::move(fact), QColor(80, 160, 255), std::nullopt,
                                  {});
    };
    // Each step is compared with the one before it, and the first with the "5.2 GB" tile made
    // below. Most change a single part, so a part that fails to ask for its own repaint is named
    // by the trace.
    const std::vector<std::pair<const char*, ChapterTileContent>> steps = {
        {"a figure", content("Memory", "5.3 GB", 0.4, "of 15.5 GB")},
        {"a figure that shrinks to fit",
         content("Memory", "5,300,000,000,000 bytes", 0.4, "of 15.5 GB")},
        {"a figure at its size again", content("Memory", "5.4 GB", 0.4, "of 15.5 GB")},
        {"a fact", content("Memory", "5.4 GB", 0.4, "of 15.6 GB")},
        {"a share", content("Memory", "5.4 GB", 0.7, "of 15.6 GB")},
        {"all three", content("Memory", "2.1 GB", 0.1, "of 16 GB")},
        {"a name", content("Memory in use", "2.1 GB", 0.1, "of 16 GB")},
    };
    // Reads the window back from the screen, where areas that were not painted again still hold
    // their old pixels.
    const auto shown = [](QWidget* window) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // Two palettes and three states give six runs, each with its own window, so no state carries
    // over to the next.
    for (const auto& colors : {ThemeColors::dark(), ThemeColors::light()})
        for (const char* state : {"resting", "focused", "pressed"}) {
            SCOPED_TRACE(std::string(colors.isDark ? "dark, " : "light, ") + state);
            test::UiHarness ui(colors, {300, 200});
            auto* tile =
                new ChapterTile(content("Memory", "5.2 GB", 0.4, "of 15.5 GB"), ui.root.get());
            tile->setGeometry(20, 20, 224, tile->sizeHint().height());
            ui.render(colors.bg); // the root's background
            ui.root->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
            if (std::string(state) == "focused") {
                ui.root->activateWindow();
                // Given as if by the Tab key, which is when a control usually shows its focus
                // mark.
                tile->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(QTest::qWaitFor([&] { return tile->hasFocus(); }));
            } else if (std::string(state) == "pressed") {
                // Holds the tile down without a mouse, so it stays pressed through all the steps
                // and no click runs.
                tile->setDown(true);
            }
            for (const auto& [name, words] : steps) {
                SCOPED_TRACE(name);
                test::PaintedRegion painted;
                tile->installEventFilter(&painted);
                tile->setContent(words);
                // Every step changes something visible, so each one must lead to a paint; a step
                // that paints nothing fails here.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
                // Delivers events still waiting, so that the screen is read after the update is
                // complete.
                QCoreApplication::processEvents();
                // The grab below paints the tile too, and that paint is not part of the update.
                tile->removeEventFilter(&painted);
                EXPECT_EQ(shown(ui.root.get()), ui.root->grab().toImage().convertToFormat(
                                                    QImage::Format_ARGB32_Premultiplied))
                    << "drawn in part as a full paint draws it";
            }
        }
}

// updateTiles() says whether it could keep the widgets. It does so when the new contents name the
// same chapters in the same number; otherwise it returns false.
TEST(ChapterTileGridTest, UpdatesItsTilesInPlaceOnlyForTheSameChapters)
{
    test::UiHarness ui;
    ChapterTileGrid grid({tileContent(0.1), tileContent(0.2)}, ui.root.get());
    const auto before = grid.tiles();
    EXPECT_TRUE(grid.updateTiles({tileContent(0.5, QStringLiteral("3 GB")), tileContent(0.2)}));
    // The lists hold pointers, so equal lists mean that the very same widgets are still there, not
    // equal copies.
    EXPECT_EQ(grid.tiles(), before) << "the same widgets";
    EXPECT_EQ(grid.tiles()[0]->content().value, QStringLiteral("3 GB"));
    EXPECT_DOUBLE_EQ(grid.tiles()[0]->content().fraction, 0.5);
    // The name given to a screen reader has to follow the new value, not just the words on the
    // tile.
    EXPECT_EQ(grid.tiles()[0]->accessibleName(),
              tileContent(0.5, QStringLiteral("3 GB")).spokenLabel());

    // Another chapter, or another number of them: nothing changes.
    auto other = tileContent(0.9, QStringLiteral("9 GB"));
    other.id = QStringLiteral("logs");
    // The first content fits the grid and only the second has another id, yet the whole update is
    // refused.
    EXPECT_FALSE(grid.updateTiles({tileContent(0.1), other}));
    EXPECT_FALSE(grid.updateTiles({tileContent(0.1)}));
    // The refused "9 GB" has left no trace on the second tile.
    EXPECT_EQ(grid.tiles()[1]->content().value, QStringLiteral("2.4 GB"));
}

// A kept tile stepped through new words, one part at a time, gives the width its words need
// whole and speaks as a tile made with those words; so do grids, whose columns follow the
// widest tile.
TEST(ChapterTileGridTest, AKeptTileMeasuresAndSpeaksAsAFreshOneAfterEachChange)
{
    // One grid is kept through all the steps, while a fresh grid is made for each to give the
    // expected measures.
    test::UiHarness ui;
    // The id stays "caches" whatever the words say; with another id updateTiles() would refuse the
    // step.
    const auto content = [](QString name, QString value, QString fact,
                            std::optional<QString> hint) {
        return ChapterTileContent(QStringLiteral("caches"), std::move(name), std::move(value), 0.3,
                                  std::move(fact), QColor(80, 160, 255), std::move(hint), {});
    };
    // A wide value is followed by a narrow one, and the long texts by short ones at the end, so a
    // remembered width that could grow but not shrink would be caught.
    const std::vector<std::pair<const char*, ChapterTileContent>> steps = {
        {"the first words", content("Caches", "2.4 GB", "41 folders", std::nullopt)},
        {"a value", content("Caches", "2.5 GB", "41 folders", std::nullopt)},
        {"a much wider value",
         content("Caches", "123,456,789,012 files", "41 folders", std::nullopt)},
        {"a narrower value again", content("Caches", "2.5 GB", "41 folders", std::nullopt)},
        {"a long name",
         content("Caches of every application and service", "2.5 GB", "41 folders", std::nullopt)},
        {"a long fact",
         content("Caches of every application and service", "2.5 GB",
                 "41 folders in 12 places, 3 of them shared between accounts", std::nullopt)},
        {"a hint", content("Caches of every application and service", "2.5 GB",
                           "41 folders in 12 places, 3 of them shared between accounts",
                           QStringLiteral("Opens the caches"))},
        {"short words again", content("Caches", "2.4 GB", "41 folders", std::nullopt)},
    };
    // Starts with the words of the first step, so the first update changes nothing and must still
    // succeed.
    ChapterTileGrid grid({steps.front().second, tileContent(0.2)}, ui.root.get());
    grid.resize(600, grid.heightForWidth(600));
    for (const auto& [name, words] : steps) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(grid.updateTiles({words, tileContent(0.2)}));
        ChapterTileGrid fresh({words, tileContent(0.2)}, ui.root.get());
        fresh.resize(600, fresh.heightForWidth(600));
        const ChapterTile* kept = grid.tiles()[0];
        const ChapterTile* made = fresh.tiles()[0];
        // The width the tile needs to show its words uncut. The columns depend on the widest tile,
        // so an old figure here would also upset the grid's measures below.
        EXPECT_EQ(kept->wholeWidth(), made->wholeWidth());
        EXPECT_EQ(kept->accessibleName(), made->accessibleName());
        EXPECT_EQ(kept->accessibleDescription(), made->accessibleDescription());
        EXPECT_EQ(grid.sizeHint(), fresh.sizeHint());
        // Asks about a width other than the grid's own 600, so the answer cannot simply be its
        // present height.
        EXPECT_EQ(grid.heightForWidth(400), fresh.heightForWidth(400));
    }
}

// ---- Generated signature tokens ----

TEST(UtilitySignatureTokensTest, ColoursIgnoreTheTopByteAndStatesParseExactly)
{
    using namespace UtilitySignatureTokens;
    // The first value is for the light scheme and the second for the dark one. 0xD946EF splits
    // into D9, 46 and EF, which are 217, 70 and 239, and the colour is fully opaque.
    const QColor dark = SignatureColor(0xC026D3, 0xD946EF).color(ColorScheme::dark);
    EXPECT_EQ(dark, QColor::fromRgbF(217 / 255.f, 70 / 255.f, 239 / 255.f, 1));
    // The FF in the top byte makes no difference: both sides give the same light colour.
    EXPECT_EQ(SignatureColor(0xFFC026D3, 0).color(ColorScheme::light),
              SignatureColor(0xC026D3, 0).color(ColorScheme::light));
    EXPECT_EQ(auroraBlur.value(ColorScheme::dark), 96);
    EXPECT_EQ(auroraBlur.value(ColorScheme::light), 80);
    // The match is exact, capitals included. An unknown name gives no state at all instead of some
    // default.
    EXPECT_EQ(stateFromRaw("Threat"), std::nullopt);
    EXPECT_EQ(stateFromRaw("threat"), State::threat);
    EXPECT_EQ(values(State::scanning).auroraOpacity, 0.54);
    EXPECT_EQ(values(State::threat).orbLightHue, SignatureColor(0xC81E45, 0xFF5C7A));
}

} // namespace
} // namespace varnelle
