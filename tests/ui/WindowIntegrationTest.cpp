// How the components live inside real screens: Qt's own widgets under a theme host, several
// windows, fades over shadowed components, keyboard focus and hover, and sizes from arithmetic.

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
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/ShadowCaster.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeController.h"

#include "core/settings/UserDefaults.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace varnelle {
namespace {

using test::colorDistance;
using test::pixel;
using test::UiHarness;

TEST(ThemePaletteTest, QtWidgetsInsideAHostReadTheThemeAndFollowItsChanges)
{
    UiHarness ui(ThemeColors::dark(), {300, 200});
    auto* label = new QLabel(QStringLiteral("Free space"), ui.root.get());
    auto* scroll = new QScrollArea(ui.root.get());
    scroll->setGeometry(0, 40, 300, 160);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ThemeColors::dark().fg);
    EXPECT_EQ(scroll->viewport()->palette().color(QPalette::Window), ThemeColors::dark().bg);

    ui.host->setColors(ThemeColors::light());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ThemeColors::light().fg);
    EXPECT_EQ(scroll->viewport()->palette().color(QPalette::Window), ThemeColors::light().bg);
    // Drawn, not only stored: the label's text is dark on the light theme.
    label->resize(label->sizeHint());
    const QImage text = label->grab().toImage();
    int darkest = 765;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x) {
            const QColor c = text.pixelColor(x, y);
            darkest = std::min(darkest, c.red() + c.green() + c.blue());
        }
    EXPECT_LT(darkest, 200);
}

TEST(ThemePaletteTest, EveryAttachedWindowFollowsAThemeChange)
{
    ThemeController controller(UserDefaults::inMemory());
    controller.select(AppTheme::dark);
    QWidget one, two;
    ThemeHost* hostOne = ThemeHost::install(&one);
    ThemeHost* hostTwo = ThemeHost::install(&two);
    controller.attach(hostOne);
    controller.attach(hostTwo);
    controller.attach(hostTwo); // attaching twice keeps one subscription
    EXPECT_EQ(controller.attachedCount(), 2u);

    controller.select(AppTheme::light);
    EXPECT_EQ(hostOne->colors(), ThemeColors::light());
    EXPECT_EQ(hostTwo->colors(), ThemeColors::light());
    EXPECT_EQ(two.palette().color(QPalette::Window), ThemeColors::light().bg);

    {
        QWidget three;
        controller.attach(ThemeHost::install(&three));
    }
    controller.select(AppTheme::dark); // a closed window is simply dropped
    EXPECT_EQ(controller.attachedCount(), 2u);
    EXPECT_EQ(hostOne->colors(), ThemeColors::dark());
    controller.detach(hostOne);
    controller.select(AppTheme::light);
    EXPECT_EQ(hostOne->colors(), ThemeColors::dark());
    EXPECT_EQ(hostTwo->colors(), ThemeColors::light());
}

// A widget reads the preferences and focus ring of the nearest host that carries them; outside
// any host it reads its own window's preferences (nothing reduced) and has no ring, so what one
// window or test overrides never reaches another.
TEST(ThemePaletteTest, PreferencesAndTheFocusRingComeFromTheWidgetsOwnWindow)
{
    AccessibilityPreferences application;
    FocusIndicator ring;
    QWidget window, bare, otherBare;
    ThemeHost* host = ThemeHost::install(&window);
    host->setAccessibility(&application);
    host->setFocusIndicator(&ring);
    auto* panel = new QWidget(&window);
    ThemeHost::install(panel); // a host of its own palette that sets neither
    auto* inPanel = new QWidget(panel);
    auto* inBare = new QWidget(&bare);
    auto* inOtherBare = new QWidget(&otherBare);

    EXPECT_EQ(&accessibility(inPanel), &application);
    EXPECT_EQ(FocusIndicator::of(inPanel), &ring);
    EXPECT_NE(&accessibility(inBare), &application);
    EXPECT_EQ(FocusIndicator::of(inBare), nullptr);

    accessibility(inBare).setReduceMotionOverride(true);
    EXPECT_TRUE(accessibility(&bare).reduceMotion());
    EXPECT_FALSE(accessibility(inOtherBare).reduceMotion());
    EXPECT_FALSE(application.reduceMotion());
}

// Windows Qt makes by itself (message boxes, menus, tooltips) have no host of their own: they
// follow the theme through the application's palette.
TEST(ThemePaletteTest, QtsOwnWindowsFollowTheTheme)
{
    const QPalette before = QApplication::palette();
    {
        ThemeController controller(UserDefaults::inMemory());
        for (const AppTheme theme : {AppTheme::dark, AppTheme::light, AppTheme::dark}) {
            controller.select(theme);
            const ThemeColors& c = controller.currentColors();
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Varnelle"),
                            QStringLiteral("Couldn't move the file to the Trash."));
            QMenu menu;
            EXPECT_EQ(box.palette().color(QPalette::Window), c.bg);
            EXPECT_EQ(box.palette().color(QPalette::WindowText), c.fg);
            EXPECT_EQ(menu.palette().color(QPalette::Window), c.bg);
            EXPECT_EQ(menu.palette().color(QPalette::Highlight), c.accent);
            EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), c.panel);
            EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), c.fg);
        }
    }
    QApplication::setPalette(before);
    QToolTip::setPalette(before);
}

// A screen fades a component by giving it an opacity effect. The component's shadow must
// survive (it used to live in that effect slot and be deleted by Qt) and fade with it.
TEST(ShadowTest, FadingAShadowedComponentKeepsItsShadowAndFadesIt)
{
    UiHarness ui(ThemeColors::dark(), {300, 200});
    auto* button = new ThemedButton("Clean", ButtonStyle::primary, ui.root.get(), &ui.driver);
    button->setGeometry(40, 30, 220, 44);
    auto* card = new GlassCard(12, 16, ui.root.get());
    card->setGeometry(40, 110, 220, 60);
    ui.root->show();
    const QColor clear(0, 0, 0, 0);
    const int glowBefore = pixel(ui.render(clear), 150, 84).alpha();
    const int cardShadowBefore = pixel(ui.render(clear), 150, 172).alpha();
    ASSERT_GT(glowBefore, 10);
    ASSERT_GT(cardShadowBefore, 3);

    for (QWidget* faded : {static_cast<QWidget*>(button), static_cast<QWidget*>(card)}) {
        auto* fade = new QGraphicsOpacityEffect(faded);
        fade->setOpacity(0.5);
        faded->setGraphicsEffect(fade); // replaces (and deletes) whatever held the slot
    }
    button->setEnabled(false); // used to call into the deleted shadow
    button->setEnabled(true);
    const QImage faded = ui.render(clear);
    EXPECT_NEAR(pixel(faded, 150, 84).alpha(), glowBefore / 2, 4);
    EXPECT_NEAR(pixel(faded, 150, 172).alpha(), cardShadowBefore / 2, 3);

    // A shadow goes with its component, and none is drawn for a component outside any parent.
    QPointer<ShadowCaster> caster = ShadowCaster::of(card);
    ASSERT_TRUE(caster);
    delete card;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(caster);
    StatTile alone("Eyebrow", "12 GB", std::nullopt, std::nullopt);
    EXPECT_TRUE(ShadowCaster::of(&alone) == nullptr || !ShadowCaster::of(&alone)->isVisible());
}

// A repaint of part of the caster draws exactly what a full paint draws there, whether the
// part lies in the shadow, across the surface's edge or corner, or inside the surface (where a
// full paint draws nothing and a repaint of a card's figure skips the shadows altogether).
TEST(ShadowTest, APartialRepaintDrawsWhatAFullPaintDrawsThere)
{
    UiHarness ui(ThemeColors::dark(), {300, 300});
    auto* target = new QWidget(ui.root.get());
    target->setGeometry(60, 60, 160, 120);
    ShadowCaster* caster = ShadowCaster::install(target, 16, {{QColor(0, 0, 0, 160), 12, {0, 4}}});
    ui.root->show();
    ASSERT_NE(caster, nullptr);
    const auto paint = [&](const QRegion& region) {
        QImage image(caster->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The region's corner lands on the offset: same place as in the full paint.
        caster->render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
        return image;
    };
    const QImage full = paint(QRegion(caster->rect()));
    const QMargins reach = caster->reach();
    const QRect surface(reach.left(), reach.top(), target->width(), target->height());
    ASSERT_GT(qAlpha(full.pixel(surface.center().x(), surface.bottom() + 6)), 0);

    const std::vector<QRect> parts{
        surface.adjusted(30, 30, -30, -30),                              // inside
        QRect(surface.center().x() - 10, surface.bottom() - 10, 20, 20), // across an edge
        QRect(surface.left() - 2, surface.top() - 2, 14, 14),            // over a corner
        QRect(surface.left() + 2, surface.top() + 2, 6, 6),              // inside a corner
        QRect(surface.left() - 20, surface.center().y(), 18, 10),        // in the shadow only
    };
    for (const QRect& part : parts) {
        const QImage partial = paint(QRegion(part));
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                ASSERT_EQ(partial.pixel(x, y), full.pixel(x, y))
                    << "at " << x << "," << y << " of " << part.x() << "," << part.y() << " "
                    << part.width() << "x" << part.height();
    }
}

TEST(ShadowTest, TheShadowFollowsItsComponentAroundAndIntoAnotherParent)
{
    UiHarness ui(ThemeColors::dark(), {300, 300});
    QWidget other;
    auto* tile = new StatTile("Memory", "8 GB", std::nullopt, std::nullopt, ui.root.get());
    tile->setGeometry(20, 20, 120, 70);
    ui.root->show();
    other.show();
    ShadowCaster* caster = ShadowCaster::of(tile);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster->geometry(), tile->geometry().marginsAdded(caster->reach()));
    tile->move(100, 150);
    EXPECT_EQ(caster->geometry(), tile->geometry().marginsAdded(caster->reach()));
    tile->hide();
    EXPECT_TRUE(caster->isHidden());
    tile->setParent(&other);
    tile->show();
    EXPECT_EQ(caster->parentWidget(), &other);
    EXPECT_FALSE(caster->isHidden());
}

// A screen hides its error card and its primary button before its window first shows. Their
// shadows used to stay behind as an empty pill at the corner where Qt parks a new widget.
TEST(ShadowTest, AComponentHiddenBeforeItsWindowShowsLeavesNoShadowBehind)
{
    UiHarness ui(ThemeColors::dark(), {300, 200});
    auto* card = new GlassCard(12, 16, ui.root.get());
    auto* button = new ThemedButton("Scan", ButtonStyle::primary, ui.root.get(), &ui.driver);
    button->move(0, 100);
    card->hide();
    button->hide();
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    const QImage hidden = ui.render(QColor(0, 0, 0, 0));
    for (QWidget* component : {static_cast<QWidget*>(card), static_cast<QWidget*>(button)}) {
        const ShadowCaster* caster = ShadowCaster::of(component);
        EXPECT_TRUE(caster == nullptr || !caster->isVisible());
    }
    for (const QPoint at : {QPoint(50, 32), QPoint(102, 15), QPoint(50, 134)})
        EXPECT_EQ(pixel(hidden, at.x(), at.y()).alpha(), 0) << at.x() << "," << at.y();

    card->setGeometry(20, 20, 200, 60);
    card->show();
    ASSERT_NE(ShadowCaster::of(card), nullptr);
    EXPECT_TRUE(ShadowCaster::of(card)->isVisible());
    EXPECT_EQ(ShadowCaster::of(card)->geometry(),
              card->geometry().marginsAdded(ShadowCaster::of(card)->reach()));
}

struct FocusFixture {
    FocusFixture()
    {
        ui.root->resize(300, 160);
        first = new ThemedButton("Keep", ButtonStyle::secondary, ui.root.get(), &ui.driver);
        first->setGeometry(20, 20, 120, 44);
        for (auto [style, x] : {std::pair{ButtonStyle::primary, 160}, {ButtonStyle::ghost, 160}}) {
            auto* b = new ThemedButton("Clean", style, ui.root.get(), &ui.driver);
            b->setGeometry(x, style == ButtonStyle::primary ? 20 : 90, 120, 44);
            buttons.push_back(b);
        }
        buttons.insert(buttons.begin(), first);
        ui.root->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ui.root.get()) ||
                    QTest::qWaitForWindowExposed(ui.root.get()));
    }
    UiHarness ui;
    ThemedButton* first;
    std::vector<ThemedButton*> buttons;
};

int changedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(FocusTest, KeyboardFocusDrawsARingOnEveryButtonStyleAndAClickDoesNot)
{
    FocusFixture f;
    for (ThemedButton* b : f.buttons) {
        SCOPED_TRACE(static_cast<int>(b->buttonStyle()));
        b->clearFocus();
        const QImage before = f.ui.render();
        b->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(changedPixels(before, f.ui.render(), b->geometry()), 0);
        b->clearFocus();
        b->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(b->hasFocus());
        EXPECT_TRUE(b->showsFocusRing());
        EXPECT_GT(changedPixels(before, f.ui.render(), b->geometry()), 100);
        b->clearFocus();
        EXPECT_EQ(changedPixels(before, f.ui.render(), b->geometry()), 0);
    }
}

TEST(FocusTest, EveryOtherFocusableControlShowsTheRingToo)
{
    UiHarness ui(ThemeColors::dark(), {400, 200});
    auto* chip = new GlassChip(
        "Caches", std::nullopt, true, [] {}, ui.root.get());
    chip->setGeometry(20, 20, chip->sizeHint().width(), chip->sizeHint().height());
    auto* toggle = new ToggleSwitch(ui.root.get(), &ui.driver);
    toggle->setGeometry(200, 20, 36, 20);
    auto* row = new SidebarItem(Section::cleanup, false, false, ui.root.get(), &ui.driver);
    row->setGeometry(20, 100, 256, 38);
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
    for (QWidget* control :
         {static_cast<QWidget*>(chip), static_cast<QWidget*>(toggle), static_cast<QWidget*>(row)}) {
        SCOPED_TRACE(control->metaObject()->className());
        control->clearFocus(); // the window hands its first control focus when it activates
        const QImage before = ui.render();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_GT(changedPixels(before, ui.render(), control->geometry()), 40);
        control->clearFocus();
        EXPECT_EQ(changedPixels(before, ui.render(), control->geometry()), 0);
    }
}

TEST(FocusTest, HoverChangesTheLookOfEveryButtonStyle)
{
    FocusFixture f;
    for (ThemedButton* b : f.buttons) {
        SCOPED_TRACE(static_cast<int>(b->buttonStyle()));
        const QImage before = f.ui.render();
        b->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_GT(changedPixels(before, f.ui.render(), b->geometry()), 100);
        b->setAttribute(Qt::WA_UnderMouse, false);
    }
}

TEST(FocusTest, UnderReduceMotionAPressShrinksAtOnce)
{
    FocusFixture f;
    f.ui.prefs.setReduceMotionOverride(true);
    ThemedButton* b = f.buttons[1];
    b->setDown(true);
    emit b->pressed();
    EXPECT_DOUBLE_EQ(b->pressScale(), 0.97);
    emit b->released();
    EXPECT_DOUBLE_EQ(b->pressScale(), 1.0);
}

TEST(SizeTest, SizesFromArithmeticNeverReachAnIntegerConversionUnclamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double size : {nan, inf, -inf, 1e12, -5.0}) {
        SCOPED_TRACE(size);
        BrandLogo logo(size);
        SkeletonBlock block(size, 6);
        ScoreRing ring(50, HealthStatus::healthy, size, std::nullopt);
        for (const QSize s : {logo.sizeHint(), block.sizeHint(), ring.sizeHint()}) {
            EXPECT_GE(s.width(), 0);
            EXPECT_GE(s.height(), 0);
            EXPECT_LE(s.height(), PaintKit::kMaxExtent + 100);
        }
        EXPECT_LE(SymbolCatalog::image("tray", size, Qt::red, 1).width(), 4096);
        QImage canvas(50, 50, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        QPainterPath huge;
        huge.addRect(QRectF(0, 0, std::abs(size), std::abs(size)));
        PaintKit::drawShadow(p, huge, Qt::black, 10); // no shadow rather than gigabytes
    }
}

TEST(SymbolCatalogCacheTest, ImagesForTheSamePixelsAtAnotherRatioAreNotShared)
{
    const QImage twoX = SymbolCatalog::image("tray", 16, Qt::red, 2.0);
    const QImage oneX = SymbolCatalog::image("tray", 32, Qt::red, 1.0);
    EXPECT_EQ(twoX.size(), oneX.size());
    EXPECT_DOUBLE_EQ(twoX.devicePixelRatio(), 2.0);
    EXPECT_DOUBLE_EQ(oneX.devicePixelRatio(), 1.0);
    EXPECT_EQ(oneX.deviceIndependentSize(), QSizeF(32, 32));
}

// A backdrop behind a shown, active window, its drift running on the harness's clock.
struct DriftingAurora {
    explicit DriftingAurora(const ThemeColors& colors = ThemeColors::dark())
        : ui(colors, {800, 500})
    {
        aurora = AuroraBackground::putBehind(ui.root.get(), &ui.driver);
        ui.root->show();
        ui.root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ui.root.get()));
        EXPECT_TRUE(aurora->isDrifting());
        QCoreApplication::processEvents();
    }
    // Runs the clock on as the driver's timer would: to the frame it asked for next.
    void nextFrame()
    {
        ui.advance(ui.driver.frameIntervalMs() / 1000.0);
        QCoreApplication::processEvents();
    }
    UiHarness ui;
    AuroraBackground* aurora = nullptr;
};

TEST(AuroraCostTest, TheDriftIsPaintedAFewPixelsAtATimeAndSleepsBetweenFrames)
{
    DriftingAurora a;
    const QSizeF size(a.ui.root->size());
    const int first = a.aurora->paintCount();
    int paints = first;
    double shown = a.aurora->drawnDrift();
    double lowest = 1, highest = 0, largestMove = 0;
    int ticks = 0;
    const double start = a.ui.now;
    while (a.ui.now < start + 18) { // a whole cycle, there and back
        a.nextFrame();
        ++ticks;
        if (a.aurora->paintCount() == paints)
            continue;
        paints = a.aurora->paintCount();
        const auto before = AuroraBackground::glows(size, shown);
        shown = a.aurora->drawnDrift();
        const auto after = AuroraBackground::glows(size, shown);
        largestMove = std::max({largestMove, QLineF(before.centerOne, after.centerOne).length(),
                                QLineF(before.centerTwo, after.centerTwo).length()});
        lowest = std::min(lowest, shown);
        highest = std::max(highest, shown);
    }
    EXPECT_LE(largestMove, 6.0); // no frame moves a glow by more than six pixels
    EXPECT_GT(largestMove, 3.0); // and none is painted for a move nobody could see
    EXPECT_EQ(lowest, 0.0);      // it drifts all the way and back
    EXPECT_EQ(highest, 1.0);
    // Four frames each way (glow one's 22.8 px), not one per 16 ms tick (1,125).
    EXPECT_LE(ticks, 24);
    EXPECT_GE(paints - first, 7);
    EXPECT_LE(paints - first, 10);
    EXPECT_EQ(a.aurora->renderCount(), 1); // the layers are rendered once

    a.ui.host->setColors(ThemeColors::light());
    a.aurora->grab();
    EXPECT_EQ(a.aurora->renderCount(), 2);
}

// What a drift frame may change, as a person sees it: from one painted frame to the next no
// pixel of the backdrop moves by more than three levels of 255, in either palette. (Painted at
// every device pixel of travel, a frame already changes some pixels by two levels: the glows'
// blur is computed at a reduced resolution.)
TEST(AuroraCostTest, NoDriftFrameChangesAPixelByMoreThanThreeLevels)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        DriftingAurora a(colors);
        QImage shown = a.aurora->grab().toImage();
        int paints = a.aurora->paintCount(), frames = 0, worst = 0;
        const double start = a.ui.now;
        while (a.ui.now < start + 9) { // one way across
            a.nextFrame();
            if (a.aurora->paintCount() == paints)
                continue;
            paints = a.aurora->paintCount();
            ++frames;
            const QImage next = a.aurora->grab().toImage();
            for (int y = 0; y < next.height(); ++y) {
                const auto* before = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
                const auto* after = reinterpret_cast<const QRgb*>(next.constScanLine(y));
                for (int x = 0; x < next.width(); ++x)
                    worst = std::max({worst, std::abs(qRed(before[x]) - qRed(after[x])),
                                      std::abs(qGreen(before[x]) - qGreen(after[x])),
                                      std::abs(qBlue(before[x]) - qBlue(after[x]))});
            }
            shown = next;
        }
        EXPECT_GE(frames, 3) << "it drifts";
        EXPECT_LE(worst, 3) << "over " << frames << " frames";
        EXPECT_GE(worst, 1) << "each frame shows a change";
    }
}

// What the window shows after each step of the drift, as Qt leaves it: the window's pixels
// repainted where the step asked and, in between, where other motions repaint small parts of
// it. It stays within one level of 255 of a fresh paint of the step everywhere, while a step
// repaints much less than all it changes where the step's frames are kept (most of a step's
// changes are single levels here and there, from the blur's rounding), and exactly what it
// changes where they are not. A step taken again, on the way back or in the next cycle, draws
// exactly the frame it drew before: kept from its first time where the step's frames fit the
// budget, composed again in place where they do not.
TEST(AuroraCostTest, ADriftStepKeepsTheWindowWithinALevelOfAFreshPaint)
{
    struct Case {
        QSize size;
        int kept;
    };
    const auto pixels = [](const QRegion& area) {
        qint64 sum = 0;
        for (const QRect& r : area)
            sum += qint64(r.width()) * r.height();
        return sum;
    };
    for (const Case c : {Case{{1280, 780}, 5}, Case{{1700, 1100}, 0}})
        for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
            SCOPED_TRACE(testing::Message()
                         << (colors.isDark ? "dark " : "light ") << c.size.width());
            DriftingAurora a(colors);
            a.ui.root->resize(c.size);
            QCoreApplication::processEvents();
            // What the window shows: painted whole once, then only where Qt would repaint.
            QImage screen = a.aurora->grab().toImage();
            const auto repaint = [&](const QRegion& area) {
                if (!area.isEmpty())
                    a.aurora->render(&screen, area.boundingRect().topLeft(), area);
            };
            std::map<double, QImage> frames{{a.aurora->drawnDrift(), screen}};
            const double start = a.ui.now;
            int steps = 0, again = 0;
            qint64 repainted = 0, changed = 0;
            QImage previous = screen;
            while (a.ui.now < start + 27) { // across, back and across again
                const double before = a.aurora->drawnDrift();
                a.nextFrame();
                // Another motion repaints a small part between steps, here and there.
                repaint(QRect(static_cast<int>(a.ui.now * 97) % (c.size.width() - 150),
                              static_cast<int>(a.ui.now * 61) % (c.size.height() - 150), 150, 150));
                if (a.aurora->drawnDrift() == before)
                    continue;
                ++steps;
                const QRegion area = a.aurora->lastStepArea();
                repaint(area);
                const QImage fresh = a.aurora->grab().toImage();
                ASSERT_EQ(fresh.size(), screen.size());
                const int worst = test::worstDifference(screen, fresh, screen.rect());
                EXPECT_LE(worst, c.kept > 0 ? 1 : 0) << "at drift " << a.aurora->drawnDrift();
                // The corners that neither glow reaches are never repainted.
                EXPECT_FALSE(area.contains(QPoint(c.size.width() - 1, 0)));
                EXPECT_FALSE(area.contains(QPoint(0, c.size.height() - 1)));
                repainted += pixels(area);
                // The tiles of 32 pixels holding a changed pixel, as a repaint of every change
                // would take them.
                for (int top = 0; top < fresh.height(); top += 32)
                    for (int left = 0; left < fresh.width(); left += 32) {
                        const QRect tile = QRect(left, top, 32, 32) & fresh.rect();
                        bool differs = false;
                        for (int y = tile.top(); y <= tile.bottom() && !differs; ++y)
                            differs = std::memcmp(previous.constScanLine(y) + left * 4,
                                                  fresh.constScanLine(y) + left * 4,
                                                  static_cast<size_t>(tile.width()) * 4) != 0;
                        if (differs)
                            changed += qint64(tile.width()) * tile.height();
                    }
                previous = fresh;
                const auto [seen, first] = frames.try_emplace(a.aurora->drawnDrift(), fresh);
                if (!first) {
                    ++again;
                    EXPECT_TRUE(seen->second == fresh) << "at drift " << seen->first;
                }
            }
            EXPECT_GE(steps, 10) << "it drifts";
            EXPECT_GE(again, 6) << "and takes its steps again";
            EXPECT_EQ(a.aurora->keptFrameCount(), c.kept);
            if (c.kept > 0) // well under half of the tiles the steps change
                EXPECT_LT(repainted, changed / 2);
            else // the tiles holding every changed pixel, no more
                EXPECT_EQ(repainted, changed);
        }
}

TEST(AuroraCostTest, AFrameFromTheCacheIsTheDirectDrawingAtTheSameMomentOfTheDrift)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        DriftingAurora a(colors);
        const double start = a.ui.now;
        for (const double t : {0.0, 1.3, 4.5, 7.9, 9.0, 12.2, 17.5}) {
            SCOPED_TRACE(testing::Message() << "at " << t << " s, dark " << colors.isDark);
            a.ui.now = start + t;
            a.ui.driver.tick();
            QCoreApplication::processEvents();
            QImage direct(a.ui.root->size(), QImage::Format_ARGB32_Premultiplied);
            {
                QPainter p(&direct);
                p.setRenderHint(QPainter::Antialiasing);
                AuroraBackground::paint(p, QRectF(a.ui.root->rect()), colors, false,
                                        a.aurora->drift());
            }
            const QImage cached =
                a.aurora->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            int worst = 0;
            for (int y = 0; y < direct.height(); y += 5)
                for (int x = 0; x < direct.width(); x += 5) {
                    const QRgb d = direct.pixel(x, y), c = cached.pixel(x, y);
                    worst =
                        std::max({worst, std::abs(qRed(d) - qRed(c)),
                                  std::abs(qGreen(d) - qGreen(c)), std::abs(qBlue(d) - qBlue(c))});
                }
            EXPECT_LE(worst, 3);
        }
    }
}

// The window's first frame does not wait for the backdrop's layers: they are rendered right
// after it, and the backdrop is painted from them again, within the levels any two drawings of
// the same moment differ by.
TEST(AuroraCostTest, TheFirstFrameComesBeforeTheLayersWhichFollowIt)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        UiHarness ui(colors, {800, 500});
        auto* aurora = AuroraBackground::putBehind(ui.root.get(), &ui.driver);
        const QImage first = aurora->grab().toImage();
        EXPECT_EQ(aurora->renderCount(), 0) << "the first paint rendered the layers";
        ASSERT_TRUE(QTest::qWaitFor([&] { return aurora->renderCount() == 1; }, 10000));
        const QImage composed = aurora->grab().toImage();
        EXPECT_EQ(aurora->renderCount(), 1);
        ASSERT_EQ(first.size(), composed.size());
        int worst = 0;
        for (int y = 0; y < first.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(composed.constScanLine(y));
            for (int x = 0; x < first.width(); ++x)
                worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])),
                                  std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x]))});
        }
        EXPECT_LE(worst, 3);
    }
}

TEST(AuroraCostTest, TheDriftRestsWhileTheWindowIsInactiveHiddenOrMinimised)
{
    DriftingAurora a;
    EXPECT_TRUE(a.ui.driver.isTicking());
    a.ui.advance(2.0);
    const double drift = a.aurora->drift();
    ASSERT_GT(drift, 0.0);

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.aurora->isPaused(); }, 10000));
    EXPECT_FALSE(a.ui.driver.isTicking());
    const int paints = a.aurora->paintCount();
    a.ui.now += 4.0;
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(a.aurora->drift(), drift);
    EXPECT_EQ(a.aurora->paintCount(), paints);

    a.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a.ui.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.aurora->isPaused(); }, 10000));
    EXPECT_TRUE(a.ui.driver.isTicking());
    EXPECT_DOUBLE_EQ(a.aurora->drift(), drift); // carries on from where it stopped

    a.ui.root->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.aurora->isPaused(); }, 10000));
    a.ui.driver.tick();
    EXPECT_FALSE(a.ui.driver.isTicking());
    a.ui.root->show();
    a.ui.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a.ui.root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.aurora->isPaused(); }, 10000));
    EXPECT_TRUE(a.ui.driver.isTicking());

    a.ui.root->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.aurora->isPaused(); }, 10000));
    a.ui.driver.tick();
    EXPECT_FALSE(a.ui.driver.isTicking());
    EXPECT_DOUBLE_EQ(a.aurora->drift(), drift);
}

} // namespace
} // namespace varnelle

namespace varnelle {
namespace {

// Rows of a given colour in an image column band: where text ink is.
int inkRows(const QImage& image, const QRect& area, const QColor& background)
{
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x)
            ink = test::colorDistance(test::pixel(image, x, y), background) > 60;
        rows += ink;
    }
    return rows;
}

TEST(TextLayoutTest, AnEmptyStateInANarrowScrollingPageGetsTheHeightItsTextNeeds)
{
    UiHarness ui(ThemeColors::dark(), {300, 600});
    auto* scroll = new QScrollArea(ui.root.get());
    scroll->setGeometry(0, 0, 300, 600);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* state = new EmptyState({EmptyStateContent::Kind::info,
                                  "Nothing has been scanned on this device yet",
                                  QString("Run a scan to see what Varnelle can tidy up, which apps "
                                          "use the most space and where your disk went."),
                                  std::nullopt});
    layout->addWidget(state);
    layout->addStretch();
    scroll->setWidget(page);
    ui.root->show();
    QCoreApplication::processEvents();
    EXPECT_GE(state->height(), state->heightForWidth(state->width()));
    EXPECT_GT(state->heightForWidth(300), state->heightForWidth(600)); // narrower is taller
    // Both the title's lines and the message show.
    const QImage image = state->grab().toImage();
    EXPECT_GT(inkRows(image, QRect(24, 64, 250, state->height() - 88), ThemeColors::dark().bg), 40);
}

// Sizes come from the texts and their fonts: a screen's setFont() changes what a text
// measures, rows and status lines ask for the width their texts need, and a desktop with
// larger text makes every style larger.
TEST(TextLayoutTest, SizesFollowTheTextsTheirFontsAndTheDesktopFont)
{
    ThemedText text("Reclaimable space", AppFont::body(),
                    [](const ThemeColors& c) { return c.fg; });
    const QSize small = text.sizeHint();
    text.setFont(AppFont::title());
    EXPECT_GT(text.sizeHint().width(), small.width());
    EXPECT_GT(text.heightForWidth(1000), small.height());

    const auto rowWidth = [](const QString& title, std::optional<bool> isOn) {
        return ActionRow({"doc.text", title, QString("Caches"), 1'234'567, std::nullopt, true, isOn,
                          false})
            .sizeHint()
            .width();
    };
    const QString longTitle = QString("A much longer title for the same row ").repeated(3);
    EXPECT_GE(rowWidth(longTitle, std::nullopt),
              QFontMetricsF(AppFont::body()).horizontalAdvance(longTitle) + 28);
    EXPECT_LT(rowWidth("Logs", std::nullopt), 300);
    EXPECT_GE(rowWidth("Logs", true) - rowWidth("Logs", std::nullopt),
              ToggleSwitch::switchSize.width());

    SidebarScanProgress progress(std::nullopt);
    const int idle = progress.sizeHint().width();
    progress.setStatus(SidebarScanProgress::Status(QString("Cleanup · 2 of 6 ").repeated(3), 0.5));
    EXPECT_GT(progress.sizeHint().width(), idle);
    EXPECT_GT(SkeletonList(0, QString("Looking through every folder of the home directory"))
                  .sizeHint()
                  .width(),
              SkeletonList(0, QString("Loading")).sizeHint().width());

    // Body text is the desktop's text size, and the other styles keep their order around it.
    const QFont desktop = QGuiApplication::font();
    const int usual = AppFont::body().pixelSize();
    for (const double points : {10.0, 11.0, 15.0}) {
        SCOPED_TRACE(points);
        QFont sized = desktop;
        sized.setPointSizeF(points);
        QGuiApplication::setFont(sized);
        EXPECT_NEAR(AppFont::body().pixelSize(), QFontInfo(sized).pixelSize(), 1.0);
        const int sizes[] = {AppFont::score().pixelSize(),   AppFont::title().pixelSize(),
                             AppFont::heading().pixelSize(), AppFont::subhead().pixelSize(),
                             AppFont::body().pixelSize(),    AppFont::caption().pixelSize()};
        EXPECT_TRUE(std::is_sorted(std::begin(sizes), std::end(sizes), std::greater<>()));
        EXPECT_GT(AppFont::title().pixelSize(), AppFont::body().pixelSize() * 1.8);
        // The figure styles, built apart from the others, follow the desktop's font as well.
        EXPECT_EQ(AppFont::mono().pixelSize(), AppFont::body().pixelSize());
        EXPECT_EQ(AppFont::monoLarge().pixelSize(), AppFont::heading().pixelSize());
    }
    QGuiApplication::setFont(desktop);
    EXPECT_EQ(AppFont::body().pixelSize(), usual) << "back with the desktop's font";
    EXPECT_EQ(AppFont::mono().pixelSize(), usual);
}

TEST(TextLayoutTest, AnUnbreakableWordWrapsInsteadOfBeingClipped)
{
    const QString path =
        QStringLiteral("/home/someone/.cache/a-very-long-folder-name-without-any-spaces-at-all");
    const QFont font = AppFont::body();
    const double oneLine = QFontMetricsF(font).height();
    EXPECT_GT(PaintKit::wrappedTextHeight(path, font, 120), 2.5 * oneLine);
    EXPECT_NEAR(PaintKit::wrappedTextHeight("Short words wrap here", font, 1000), oneLine, 2);

    UiHarness ui(ThemeColors::dark(), {200, 300});
    auto* header = new SectionHeader(std::nullopt, "Cleanup", path, ui.root.get());
    EXPECT_GT(header->heightForWidth(200), header->heightForWidth(2000) + oneLine);
}

TEST(ActionRowLayoutTest, ALongTrailingTextIsShortenedBeforeItReachesTheTitle)
{
    UiHarness ui(ThemeColors::dark(), {320, 60});
    auto* row =
        new ActionRow({"doc.text", "Logs", std::nullopt, std::nullopt,
                       QString("Last cleaned on a very long day in a very long month of a year"),
                       true, std::nullopt, false},
                      ui.root.get());
    row->setGeometry(0, 0, 320, row->sizeHint().height());
    ui.root->show();
    const QImage image = ui.render(ThemeColors::dark().bg);
    // Nothing is drawn over the icon's right-hand gap or the first third of the text column.
    const int y0 = 0, y1 = row->height() - 1;
    EXPECT_EQ(inkRows(image, QRect(29, y0, 10, y1 - y0), ThemeColors::dark().bg), 0);
    QFontMetricsF title(AppFont::body());
    const int titleEnd = 40 + static_cast<int>(title.horizontalAdvance("Logs")) + 4;
    EXPECT_EQ(inkRows(image, QRect(titleEnd, y0, 100 - titleEnd, y1 - y0), ThemeColors::dark().bg),
              0);
}

TEST(ActionRowLayoutTest, OnlyThePersonsFlipIsAnIntent)
{
    UiHarness ui(ThemeColors::dark(), {500, 80});
    auto* row = new ActionRow(
        {"folder.fill", "Index", std::nullopt, std::nullopt, std::nullopt, true, false, false},
        ui.root.get());
    row->setGeometry(0, 0, 480, row->sizeHint().height());
    ui.root->show();
    QSignalSpy intents(row, &ActionRow::toggled);
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    ASSERT_EQ(intents.count(), 1);
    EXPECT_TRUE(intents.at(0).at(0).toBool());
    row->setOn(false); // the model refuses: no echo
    EXPECT_EQ(intents.count(), 1);
    EXPECT_FALSE(row->isOn());
    EXPECT_FALSE(row->toggle()->isChecked());
}

TEST(ActionRowLayoutTest, TheRowPainterDrawsWhatTheWidgetDrawsForAListDelegate)
{
    UiHarness ui(ThemeColors::dark(), {480, 80});
    const ActionRow::Content content{"trash.fill", "Trash", QString("3 items"), 1'234'567,
                                     std::nullopt, true,    std::nullopt,       true};
    auto* row = new ActionRow(content, ui.root.get());
    const int h = static_cast<int>(std::ceil(ActionRowPainter::height(content)));
    EXPECT_EQ(h, row->sizeHint().height());
    row->setGeometry(0, 0, 480, h);
    ui.root->show();
    const QImage widget =
        row->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage painted(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // The grab stands on the window's background; so does the painted copy.
    painted.fill(widget.pixelColor(widget.width() - 1, 0));
    {
        QPainter p(&painted);
        ActionRowPainter::paint(p, QRectF(0, 0, 480, h), content, ThemeColors::dark());
    }
    ASSERT_EQ(widget.size(), painted.size());
    int different = 0;
    for (int y = 0; y < widget.height(); ++y)
        for (int x = 0; x < widget.width(); ++x)
            different +=
                test::colorDistance(test::pixel(widget, x, y), test::pixel(painted, x, y)) > 12 ||
                std::abs(test::pixel(widget, x, y).alpha() - test::pixel(painted, x, y).alpha()) >
                    4;
    EXPECT_EQ(different, 0);
}

} // namespace
} // namespace varnelle
