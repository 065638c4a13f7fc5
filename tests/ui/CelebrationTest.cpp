/*
 * Checks the screen shown after a cleanup from its wording down to its keyboard handling. The copy
 * and sparkle tests call plain functions with fixed numbers. The others hand a CleanupResult to
 * CleanupCelebration, which puts up an overlay, and then read the overlay's texts, rectangles and
 * pixels or send it clicks and keys. Entrance progress moves when a test calls advance() on the
 * harness whose driver the celebration was given, so a test that needs the settled card advances
 * first or turns on Reduce Motion before setting the result. Dismissals are traced through the
 * in-memory defaults and a review counter.
 */
#include "ui/controls/ThemedButton.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/ScanOrb.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/theme/AppFont.h"

#include "core/settings/ReviewPromptPolicy.h"
#include "core/settings/UserDefaults.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>

namespace varnelle {
namespace {

using namespace std::chrono_literals;

// A fixed day, 20,000 times 24 hours after the zero Date, so that the review policy sees the same
// "now" on every run.
const Date kDay0 = Date{} + 20'000 * 24h;

// The headline depends on bytes and the subline on the item count, so the two are checked apart.
// Zero and negative bytes both fall back to "All done", and zero items gives a sentence without a
// number.
TEST(CelebrationCopyTest, HeadlineAndSublineFollowTheFigures)
{
    EXPECT_EQ(CelebrationCopy::headline(0), QStringLiteral("All done"));
    EXPECT_EQ(CelebrationCopy::headline(-5), QStringLiteral("All done"));
    // Sizes use decimal units: 2,400,000,000 bytes is 2.4 GB. The no-break space keeps the number
    // and its unit on one line when the headline wraps, so an ordinary space here would fail the
    // comparison.
    EXPECT_EQ(CelebrationCopy::headline(2'400'000'000), QStringLiteral("Reclaimed 2.4\u00A0GB"));
    EXPECT_EQ(CelebrationCopy::subline(0),
              QStringLiteral("Nice work — your device just got a little lighter."));
    // One item takes the singular, twelve the plural.
    EXPECT_EQ(CelebrationCopy::subline(1),
              QStringLiteral("Cleaned 1 item. Your device just got lighter."));
    EXPECT_EQ(CelebrationCopy::subline(12),
              QStringLiteral("Cleaned 12 items. Your device just got lighter."));
    // The spoken text is the headline, a full stop and the subline. With 0 bytes and 1 item the
    // two halves are chosen independently: "All done" beside a counted item.
    EXPECT_EQ(CelebrationCopy::spoken(0, 1),
              QStringLiteral("All done. Cleaned 1 item. Your device just got lighter."));
}

// Files moved to the Trash still take their space: they are never called reclaimed.
TEST(CelebrationCopyTest, WhatMovedToTheTrashIsToldApartFromWhatWasFreed)
{
    // The second argument is the bytes moved to the Trash. With nothing freed, the headline names
    // the move and its size.
    EXPECT_EQ(CelebrationCopy::headline(0, 162'200'000),
              QStringLiteral("Moved 162.2\u00A0MB to the Trash"));
    EXPECT_EQ(CelebrationCopy::subline(3, 0, 162'200'000),
              QStringLiteral("Cleaned 3 items. The space is freed when you empty the Trash."));
    // When some bytes were freed and others only moved, the headline gives the freed 105.2 MB
    // alone. The subline below then carries the 162.2 MB, so the two amounts are never added
    // together.
    EXPECT_EQ(CelebrationCopy::headline(105'200'000, 162'200'000),
              QStringLiteral("Reclaimed 105.2\u00A0MB"));
    EXPECT_EQ(
        CelebrationCopy::subline(5, 105'200'000, 162'200'000),
        QStringLiteral("Cleaned 5 items. The 162.2\u00A0MB moved to the Trash is freed when you "
                       "empty it."));
}

// The arguments are the centre, the number of dots and the progress from 0 to 1. Dot 0 lies
// straight to the right of the centre, so its x alone gives the radius: 108 - 100 = 8 at the start
// and 170 - 100 = 70 at the end.
TEST(SparkleBurstTest, DotsStartGatheredAndFlyOutClockwiseFromTheRight)
{
    // Zero dots must give an empty list, even at full progress.
    EXPECT_TRUE(SparkleBurst::dots({0, 0}, 0, 1).empty());
    const auto gathered = SparkleBurst::dots({100, 100}, 10, 0);
    ASSERT_EQ(gathered.size(), 10u);
    EXPECT_NEAR(gathered[0].center.x(), 108, 1e-9);
    EXPECT_NEAR(gathered[0].center.y(), 100, 1e-9);
    // Screen y grows downwards, so a larger y means the dots run clockwise.
    EXPECT_GT(gathered[1].center.y(), 100); // clockwise on screen: the next dot is lower
    EXPECT_DOUBLE_EQ(gathered[0].opacity, 1);
    // Dots 0 and 1 differ in this flag, which separates the two kinds of dot.
    EXPECT_FALSE(gathered[0].secondary);
    EXPECT_TRUE(gathered[1].secondary);
    const auto burst = SparkleBurst::dots({100, 100}, 10, 1);
    EXPECT_NEAR(burst[0].center.x(), 170, 1e-9);
    // At the end the dot is fully transparent and has shrunk to a fifth of 8, that is 1.6.
    EXPECT_DOUBLE_EQ(burst[0].opacity, 0);
    EXPECT_NEAR(burst[0].diameter, 8 * 0.2, 1e-9);
}

// Builds a result with only the freed bytes and the item count set. A test about the Trash sets
// movedToTrash and movedBytes itself afterwards.
CleanupResult result(std::int64_t bytes, std::int64_t items)
{
    CleanupResult r;
    r.reclaimedBytes = bytes;
    r.removedItemCount = items;
    return r;
}

// A shown 800 by 600 window with a celebration on it, a review policy for version "1.0" and a
// clock fixed at kDay0. Members are built in the order they are declared, and the celebration
// takes the root, the defaults and the driver, so it has to stay last; it is then also destroyed
// first, while the window still exists.
struct CelebrationFixture {
    CelebrationFixture()
        : celebration(
              ui.root.get(), ReviewPromptPolicy(defaults, "1.0"), [this] { ++reviews; },
              [] { return kDay0; }, &ui.driver)
    {
        // Widgets report themselves visible only inside a shown window, and the tests ask for
        // that.
        ui.root->show();
    }
    test::UiHarness ui{ThemeColors::dark(), {800, 600}};
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Raised by the callback the celebration runs when a review is due.
    int reviews = 0;
    CleanupCelebration celebration;
};

// Only the dismissal of a celebration that freed bytes counts; the second such dismissal
// asks for a review, a third in the same version does not. A tap far out on the backdrop
// dismisses like "Done"; a screen that clears the result itself counts nothing.
TEST(CleanupCelebrationTest, DismissalsCountTowardTheReviewPrompt)
{
    // The stored count goes 0, 1, 2, 3 through this test, and the review counter goes up only at
    // 2.
    CelebrationFixture f;
    f.celebration.setResult(result(0, 0));
    ASSERT_NE(f.celebration.overlay(), nullptr);
    EXPECT_EQ(f.celebration.overlay()->headline(), QStringLiteral("All done"));
    f.celebration.dismiss();
    // The key must be missing altogether, not stored as 0: an "All done" dismissal leaves the
    // defaults untouched.
    EXPECT_FALSE(f.defaults->contains(ReviewPromptPolicy::successCountKey));

    f.celebration.setResult(result(5'000, 2));
    f.celebration.setResult(std::nullopt); // cleared by the screen
    EXPECT_FALSE(f.defaults->contains(ReviewPromptPolicy::successCountKey));

    f.celebration.setResult(result(5'000, 2));
    // Carries the entrance on before the button is clicked.
    f.ui.advance(1.0);
    f.ui.advance(1.0);
    QTest::mouseClick(f.celebration.overlay()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(f.celebration.result());
    // The first counted dismissal: the count is now 1, which is too few to ask.
    EXPECT_EQ(f.reviews, 0);

    f.celebration.setResult(result(5'000, 2));
    CelebrationOverlay* overlay = f.celebration.overlay();
    // No time has been advanced since the result was set, so a backdrop click also works while the
    // entrance is still at its start. This is the second counted dismissal.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5)); // the corner of the backdrop
    EXPECT_EQ(f.reviews, 1);

    f.celebration.setResult(result(5'000, 2));
    QTest::mouseClick(f.celebration.overlay(), Qt::LeftButton, {},
                      f.celebration.overlay()->cardRect().center().toPoint()); // the card: stays
    // The result is still set, so the click on the card was not taken for a dismissal. The
    // explicit dismiss() that follows is the third one counted.
    EXPECT_TRUE(f.celebration.result());
    f.celebration.dismiss();
    EXPECT_EQ(f.reviews, 1);
    EXPECT_EQ(f.defaults->integer(ReviewPromptPolicy::successCountKey), 3);
}

// A second result arriving while the card is up must reuse the same overlay. A new overlay would
// start again at appearance 0, and the last check, made without advancing, would fail.
TEST(CleanupCelebrationTest, ReplacingTheResultUpdatesTheTextsWithoutReplayingTheEntrance)
{
    CelebrationFixture f;
    f.celebration.setResult(result(1'000, 1));
    CelebrationOverlay* overlay = f.celebration.overlay();
    // The driver has not been advanced yet, so the card is still at the start of its entrance.
    EXPECT_LT(overlay->appearance(), 0.01);
    f.ui.advance(2.0);
    EXPECT_NEAR(overlay->appearance(), 1, 0.01);
    f.celebration.setResult(result(2'000'000, 7));
    EXPECT_EQ(f.celebration.overlay(), overlay);
    // 2,000,000 bytes reads "2 MB": a whole number is shown without ".0".
    EXPECT_EQ(overlay->headline(), QStringLiteral("Reclaimed 2\u00A0MB"));
    EXPECT_EQ(overlay->subline(), QStringLiteral("Cleaned 7 items. Your device just got lighter."));
    EXPECT_NEAR(overlay->appearance(), 1, 0.01);
}

// With Reduce Motion the appearance is 1 as soon as the result is set, with no advance() in
// between.
TEST(CleanupCelebrationTest, ReduceMotionShowsTheCardAtOnceWithoutSparkles)
{
    CelebrationFixture f;
    // Has to come before setResult(), because the appearance is read straight after it.
    f.ui.prefs.setReduceMotionOverride(true);
    f.celebration.setResult(result(1'000, 1));
    CelebrationOverlay* overlay = f.celebration.overlay();
    EXPECT_DOUBLE_EQ(overlay->appearance(), 1);
    EXPECT_FALSE(overlay->drawsSparkles());
    EXPECT_TRUE(overlay->doneButton()->isVisible());
    // No sparkle colour anywhere around the badge.
    const QImage image = f.ui.render();
    const QRectF card = overlay->cardRect();
    const QColor accent2 = ThemeColors::dark().accent2;
    // Samples every second pixel in both directions over the card's top 120 pixels. A distance of
    // 30 or less from the sparkle colour counts as a sparkle, and the assertion stops at the first
    // one instead of reporting hundreds.
    for (int x = static_cast<int>(card.left()); x < card.right(); x += 2)
        for (int y = static_cast<int>(card.top()); y < card.top() + 120; y += 2)
            ASSERT_GT(test::colorDistance(test::pixel(image, x, y), accent2), 30) << x << "," << y;
}

// The celebration's parent is the scrolled page, 3000 pixels tall in a 700-pixel window, so a card
// centred on the page itself would lie out of view.
TEST(CleanupCelebrationTest, TheCardStandsInTheVisiblePartOfATallPageAboveTheOrbDock)
{
    test::UiHarness ui{ThemeColors::dark(), {900, 700}};
    auto* scroll = new QScrollArea(ui.root.get());
    scroll->setGeometry(0, 0, 900, 700);
    // Lets the page take the viewport's width, while its minimum height keeps it scrollable.
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    page->setMinimumHeight(3000);
    scroll->setWidget(page);
    // The dock at the window's foot, as the main window has it.
    auto* dock = new ScanOrbDock(
        OrbDisplay{}, OrbMetrics::desktop, [] {}, ui.root.get());
    dock->setGeometry(0, 700 - 160, 900, 160);
    ui.root->show();
    auto defaults = UserDefaults::inMemory();
    CleanupCelebration celebration(page, ReviewPromptPolicy(defaults, "1.0"), {}, {}, &ui.driver);

    // The result is set after scrolling, so the card has to find the visible part at the top of
    // the page and again 1200 pixels down.
    for (const int scrolled : {0, 1200}) {
        scroll->verticalScrollBar()->setValue(scrolled);
        celebration.setResult(result(5'000, 2));
        CelebrationOverlay* overlay = celebration.overlay();
        ASSERT_NE(overlay, nullptr);
        // Lets the entrance finish, so that the card is measured at rest.
        ui.advance(2.0);
        // In window coordinates: fully on screen, above the dock.
        const QRectF card = overlay->cardRect().translated(overlay->mapTo(ui.root.get(), QPoint()));
        EXPECT_GE(card.top(), 0) << scrolled;
        // The dock takes the lowest 160 of 700 pixels, so the card must end at 540 or above.
        EXPECT_LE(card.bottom(), 700 - 160) << scrolled;
        const QRect done(overlay->doneButton()->mapTo(ui.root.get(), QPoint()),
                         overlay->doneButton()->size());
        EXPECT_TRUE(QRect(0, 0, 900, 540).contains(done)) << scrolled << " needs no scrolling";
        // Ends this pass, so that the next one gets a card placed anew and not the old one with
        // new texts.
        celebration.dismiss();
    }
}

// The dim layer covers the whole window, the sidebar and the orb's band beside and under the
// scrolled page, and stays over the orb as the window changes; the card stands on the page.
TEST(CleanupCelebrationTest, TheDimLayerCoversTheWholeWindowAndTheOrbWhileTheCardStandsOnThePage)
{
    // The scroll area starts at x 260 and is 520 high, which leaves the sidebar on its left and a
    // 180-pixel band below it. A layer that covered only the page's viewport would miss both.
    test::UiHarness ui{ThemeColors::dark(), {1100, 700}};
    auto* sidebar = new QWidget(ui.root.get());
    sidebar->setGeometry(0, 0, 260, 700);
    auto* scroll = new QScrollArea(ui.root.get());
    scroll->setGeometry(260, 0, 840, 520);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    page->setMinimumHeight(3000);
    scroll->setWidget(page);
    auto* dock = new ScanOrbDock(
        OrbDisplay{}, OrbMetrics::desktop, [] {}, nullptr, &ui.driver);
    auto* host = new OrbOverlayHost(scroll, dock);
    host->setColumn(scroll);
    ui.root->show();
    // The dock was made without a parent; the host has moved it into the window. It is therefore
    // stacked against the window's other children and could end up over the dim layer, which is
    // what the checks at the orb look for.
    ASSERT_EQ(dock->parentWidget(), ui.root.get());
    auto defaults = UserDefaults::inMemory();
    CleanupCelebration celebration(page, ReviewPromptPolicy(defaults, "1.0"), {}, {}, &ui.driver);
    scroll->verticalScrollBar()->setValue(900);
    celebration.setResult(result(5'000, 2));
    CelebrationOverlay* overlay = celebration.overlay();
    ASSERT_NE(overlay, nullptr);
    ui.advance(2.0);

    // Worked out afresh on each call, since the dock moves when the window is resized.
    const auto orbCentre = [&] {
        return dock->orb()->mapTo(ui.root.get(), dock->orb()->orbRect().center().toPoint());
    };
    // childAt() gives the topmost child at a point, so this holds only where the overlay, or
    // something inside it, lies above everything else.
    const auto dimmed = [&](QPoint p) {
        QWidget* at = ui.root->childAt(p);
        return at && (at == overlay || overlay->isAncestorOf(at));
    };
    // The first size is the one the window already has, so that pass checks the layout as first
    // shown; the second is a real resize with the celebration up.
    for (const QSize size : {QSize(1100, 700), QSize(1300, 800)}) {
        SCOPED_TRACE(size.width());
        ui.root->resize(size); // the orb's host raises its dock as it follows the window
        scroll->setGeometry(260, 0, size.width() - 260, size.height() - 180);
        EXPECT_EQ(QRect(overlay->mapTo(ui.root.get(), QPoint()), overlay->size()), ui.root->rect());
        EXPECT_TRUE(dimmed(QPoint(20, 20))) << "the sidebar";
        EXPECT_TRUE(dimmed(QPoint(size.width() - 20, size.height() - 5))) << "the orb's band";
        EXPECT_TRUE(dimmed(orbCentre())) << "the orb";
        // The card on the part of the page in view, above the dock.
        const QRectF card = overlay->cardRect().translated(overlay->mapTo(ui.root.get(), QPoint()));
        const QWidget* viewport = scroll->viewport();
        // The card is centred on the page's viewport, which begins at 260, and not on the window,
        // whose centre at the first size is x 550.
        EXPECT_NEAR(card.center().x(),
                    viewport->mapTo(ui.root.get(), QPoint()).x() + viewport->width() / 2.0, 1);
        EXPECT_GE(card.top(), 0);
        EXPECT_LE(card.bottom(), dock->geometry().top());
    }
    celebration.dismiss();
}

// No bytes were freed, yet bytes moved to the Trash are enough for the dismissal to count. The
// same result without the move would count nothing, as the dismissal test shows.
TEST(CleanupCelebrationTest, AResultThatOnlyMovedFilesShowsTheMoveAndCountsASuccess)
{
    CelebrationFixture f;
    auto moved = result(0, 2);
    moved.movedToTrash = true;
    moved.movedBytes = 3'000'000;
    f.celebration.setResult(moved);
    ASSERT_NE(f.celebration.overlay(), nullptr);
    EXPECT_EQ(f.celebration.overlay()->headline(), QStringLiteral("Moved 3\u00A0MB to the Trash"));
    f.celebration.dismiss();
    EXPECT_EQ(f.defaults->integer(ReviewPromptPolicy::successCountKey), 1);
}

// A long headline wraps inside the card rather than losing its end: at every width the lines
// it needs fit its rect, and the "Done" button stays below it.
TEST(CleanupCelebrationTest, TheHeadlineWrapsWholeAtTheCardsWidth)
{
    // From a width with plenty of room down to a very narrow window.
    for (const int width : {800, 320, 240}) {
        test::UiHarness ui{ThemeColors::dark(), {width, 600}};
        // Puts the card at its final place at once, so no advance() is needed before measuring.
        ui.prefs.setReduceMotionOverride(true);
        ui.root->show();
        auto defaults = UserDefaults::inMemory();
        CleanupCelebration celebration(ui.root.get(), ReviewPromptPolicy(defaults, "1.0"), {}, {},
                                       &ui.driver);
        auto moved = result(0, 3);
        moved.movedToTrash = true;
        moved.movedBytes = 65'200'000;
        celebration.setResult(moved);
        CelebrationOverlay* overlay = celebration.overlay();
        ASSERT_NE(overlay, nullptr);
        const QString headline = overlay->headline();
        EXPECT_EQ(headline, QStringLiteral("Moved 65.2\u00A0MB to the Trash"));

        const QRectF rect = overlay->headlineRect();
        const QRectF card = overlay->cardRect();
        EXPECT_TRUE(card.contains(rect)) << width;
        const QFontMetricsF metrics(AppFont::title());
        // Measures the text wrapped at the headline's own width, with a height so large that it
        // never limits the result. The half pixel in the checks below absorbs rounding.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6),
                                                   Qt::AlignHCenter | Qt::TextWordWrap, headline);
        EXPECT_LE(needed.width(), rect.width() + 0.5) << width;
        EXPECT_GE(rect.height() + 0.5, needed.height()) << width << " every line has its room";
        // Only where the headline is too long for one line must its rect hold at least two, with
        // one pixel of tolerance.
        if (metrics.horizontalAdvance(headline) > rect.width())
            EXPECT_GE(rect.height(), 2 * metrics.lineSpacing() - 1) << width << " it wraps";
        EXPECT_GE(overlay->doneButton()->geometry().top(), rect.bottom()) << width;
    }
}

// While the celebration shows, the keyboard stays on its card: Tab and Shift+Tab do not reach
// the page's controls behind the backdrop, and one of them that gets focus anyway (a click, a
// program) gives it to the card. Escape closes it like "Done", and the keyboard goes back to
// the control it was on before. Both before and after the card has settled.
TEST(CleanupCelebrationTest, TheCelebrationKeepsTheKeyboardAndEscapeClosesIt)
{
    // The first pass works on a card whose entrance has not moved; the second waits for the "Done"
    // button to be visible.
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled);
        CelebrationFixture f;
        auto* layout = new QVBoxLayout(f.ui.root.get());
        auto* clean = new QPushButton(QStringLiteral("Clean"));
        auto* tile = new QPushButton(QStringLiteral("A tile"));
        layout->addWidget(clean);
        layout->addWidget(tile);
        f.ui.root->activateWindow();
        // Keyboard focus goes to a widget only in an active window, so the test stops here if the
        // window cannot become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.ui.root.get()));
        // This is the control that must have the focus again at the end.
        clean->setFocus(Qt::TabFocusReason);

        f.celebration.setResult(result(5'000, 2));
        CelebrationOverlay* overlay = f.celebration.overlay();
        ASSERT_TRUE(overlay);
        if (settled) {
            f.ui.advance(2.0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->doneButton()->isVisible(); }));
        }
        // The overlay itself counts as well as the widgets inside it. Only the settled pass asks
        // for the focus to be on "Done".
        const auto onCard = [&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && (focused == overlay || overlay->isAncestorOf(focused));
        };
        ASSERT_TRUE(QTest::qWaitFor(onCard, 5000));
        if (settled)
            EXPECT_TRUE(overlay->doneButton()->hasFocus());
        // Goes forward, back and forward twice more, each key sent to whatever has the focus by
        // then, so that leaving the card in either direction would show.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab, Qt::Key_Tab}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_TRUE(onCard()) << "behind the backdrop: "
                                  << qPrintable(QApplication::focusWidget()->objectName());
        }
        // Takes the focus from the program's side. The wait allows the card to take it back
        // through the event loop.
        tile->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(QTest::qWaitFor(onCard, 5000));
        EXPECT_FALSE(tile->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(f.celebration.result());
        EXPECT_FALSE(f.celebration.overlay());
        // The focus returns to the control that had it when the celebration opened, and not to the
        // tile that held it for a moment.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clean->hasFocus(); }, 5000));
    }
}

} // namespace
} // namespace varnelle
