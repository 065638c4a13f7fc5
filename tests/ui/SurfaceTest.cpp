#include "ui/controls/GlassChip.h"
#include "ui/controls/ThemedButton.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/OrbGlass.h"
#include "ui/surfaces/ShadowCaster.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/HexColor.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/TextFieldStyle.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace varnelle {
namespace {

using test::blend;
using test::colorDistance;
using test::pixel;
using test::UiHarness;

double brightness(const QColor& c)
{
    return c.red() + c.green() + c.blue();
}

struct CardFixture {
    explicit CardFixture(const ThemeColors& colors) : ui(colors, {240, 160})
    {
        card = new GlassCard(12, 16, ui.root.get());
        card->setGeometry(20, 20, 200, 100);
        ui.root->show();
    }
    UiHarness ui;
    GlassCard* card;
};

TEST(GlassCardTest, TheHighlightFadesOutByFortyFivePercentOfTheHeight)
{
    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()}) {
        CardFixture f(*palette);
        const QImage image = f.ui.render(Qt::black);
        const QColor top = pixel(image, 120, 22);
        const QColor at60 = pixel(image, 120, 20 + 60);
        const QColor at85 = pixel(image, 120, 20 + 85);
        EXPECT_LT(colorDistance(at60, at85), 4); // no highlight below 45 %
        // 0.18 white (dark) or 0.55 white (light) at the top, over the same fill.
        const double white = palette->isDark ? 0.18 : 0.55;
        const QColor expected = blend(at60, PaintKit::withOpacity(Qt::white, white * 0.95));
        EXPECT_LT(colorDistance(top, expected), 24) << top.name().toStdString();
        EXPECT_GT(brightness(top), brightness(at60) + 40);
    }
}

// Whether `paint` runs without handing work to Qt's global thread pool. The pool is cut to
// one thread and that thread is held, so a blend handed to the pool waits; after a few
// seconds a watchdog lets the pool go, the paint ends, and the answer is false.
bool paintsWithoutThePool(const std::function<void()>& paint)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore held;
    QSemaphore release;
    pool->start([&] {
        held.release();
        release.acquire();
    });
    held.acquire();
    std::atomic<bool> painted = false;
    std::atomic<bool> timedOut = false;
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!painted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timedOut = !painted;
        release.release();
    });
    paint();
    painted = true;
    watchdog.join();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return !timedOut;
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(GlassCardTest, ATallCardRepaintsOnItsOwnThreadAndLooksAsDrawnDirectly)
{
    for (const ThemeColors& colors : {ThemeColors::dark(), ThemeColors::light()}) {
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        // As tall as a performance card and more: repainted whole each time it moves.
        UiHarness ui(colors, {320, 360});
        auto* card = new GlassCard(16, 16, ui.root.get());
        card->setGeometry(40, 30, 232, 260);
        ui.root->show();
        ui.render(Qt::white); // draws and keeps the surfaces
        card->move(44, 34);
        QImage moved;
        EXPECT_TRUE(paintsWithoutThePool([&] { moved = ui.render(Qt::white); }));

        // The card and its shadows drawn directly, in one go each.
        QImage direct(moved.size(), QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::white);
        {
            QPainter p(&direct);
            const ShadowCaster* caster = ShadowCaster::of(card);
            ASSERT_NE(caster, nullptr);
            p.save();
            p.translate(caster->pos());
            const QMargins m = caster->reach();
            PaintKit::drawShadowsOutside(p, QRectF(m.left(), m.top(), 232, 260), 16,
                                         caster->shadows(), QRectF(caster->rect()));
            p.restore();
            p.translate(card->pos());
            p.setClipRect(card->rect()); // as a widget's painter is
            GlassSurface::paintCard(p, QRectF(0, 0, 232, 260), 16, colors, false);
        }
        // The kept surface was blended once on transparency: a unit or so of rounding.
        EXPECT_LE(largestDifference(moved, direct), 3);
        // A change of palette draws the surface again.
        ui.host->setColors(colors.isDark ? ThemeColors::light() : ThemeColors::dark());
        EXPECT_GT(largestDifference(ui.render(Qt::white), moved), 20);
    }
}

// A window repainted whole repaints every pill on it. Each pill is copied from an image of its
// look, drawn once, without waking Qt's thread pool, and shows what drawing it afresh shows:
// on and off, in both palettes, with and without Reduce Transparency.
TEST(GlassChipTest, AWholeRepaintCopiesEachPillAndLooksAsDrawnDirectly)
{
    struct Case {
        const ThemeColors* colors;
        bool isOn;
        bool reduceTransparency;
    };
    for (const Case& c :
         {Case{&ThemeColors::dark(), false, false}, Case{&ThemeColors::dark(), true, false},
          Case{&ThemeColors::light(), false, false}, Case{&ThemeColors::light(), true, false},
          Case{&ThemeColors::dark(), false, true}}) {
        SCOPED_TRACE(testing::Message() << "dark " << c.colors->isDark << ", on " << c.isOn
                                        << ", reduce transparency " << c.reduceTransparency);
        UiHarness ui(*c.colors, {200, 60});
        ui.prefs.setReduceTransparencyOverride(c.reduceTransparency);
        auto* chip = new GlassChip(
            QString(), std::nullopt, c.isOn, [] {}, ui.root.get());
        chip->setGeometry(10, 10, 150, 29);
        ui.root->show();
        ui.render(Qt::white); // draws and keeps the pill
        QImage shown;
        EXPECT_TRUE(paintsWithoutThePool([&] { shown = ui.render(Qt::white); }));

        QImage direct(shown.size(), QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::white);
        {
            QPainter p(&direct);
            p.translate(chip->pos());
            p.setClipRect(chip->rect()); // as a widget's painter is
            GlassSurface::paintPill(p, QRectF(0, 0, 150, 29), c.isOn, *c.colors,
                                    c.reduceTransparency);
        }
        // The kept pill's two glass layers and border were blended on transparency first: a
        // few units of rounding.
        EXPECT_LE(largestDifference(shown, direct), 4);
    }
}

// A repaint of part of a tall card's shadow (two strips, as when a neighbour's reading
// changes on either side) copies from the kept image without Qt's pool, and the window then
// shows what a full paint draws.
TEST(GlassCardTest, APartialRepaintOfTallShadowsStaysOnItsThread)
{
    UiHarness ui(ThemeColors::dark(), {320, 360});
    auto* card = new GlassCard(16, 16, ui.root.get());
    card->setGeometry(40, 30, 232, 260);
    const QImage whole = ui.render(Qt::white); // also gives the root its background
    ui.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.root.get()));
    QTest::qWait(20);
    auto* caster = const_cast<ShadowCaster*>(ShadowCaster::of(card));
    ASSERT_NE(caster, nullptr);
    const QRegion strips = QRegion(0, 0, 12, caster->height()) +
                           QRegion(caster->width() - 12, 0, 12, caster->height());
    ASSERT_GE(caster->height(), 200);
    EXPECT_TRUE(paintsWithoutThePool([&] { caster->repaint(strips); }));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(ui.root->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shown, whole);
}

TEST(GlassCardTest, ReduceTransparencyMakesTheFillOpaqueButKeepsBorderAndShadows)
{
    CardFixture f(ThemeColors::dark());
    // Translucent: what lies beneath shows through.
    EXPECT_GT(
        colorDistance(pixel(f.ui.render(Qt::red), 120, 90), pixel(f.ui.render(Qt::blue), 120, 90)),
        30);

    f.ui.prefs.setReduceTransparencyOverride(true);
    const QImage overRed = f.ui.render(Qt::red);
    const QImage overBlue = f.ui.render(Qt::blue);
    EXPECT_EQ(pixel(overRed, 120, 90), pixel(overBlue, 120, 90));
    EXPECT_LT(colorDistance(pixel(overRed, 120, 90), ThemeColors::dark().panel), 3);
    // The highlight is still drawn on the opaque panel.
    EXPECT_GT(brightness(pixel(overRed, 120, 22)), brightness(pixel(overRed, 120, 90)) + 40);

    // The two soft shadows fall below the card, outside the widget.
    const QImage overWhite = f.ui.render(Qt::white);
    EXPECT_LT(pixel(overWhite, 120, 123).red(), 250);
    EXPECT_EQ(pixel(overWhite, 120, 150).red(), 255);
}

TEST(GlassCardTest, StretchesToTheWidthAndClicksReachTheContentUnderTheHighlight)
{
    UiHarness ui;
    auto* layout = new QVBoxLayout(ui.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassCard(12, 16);
    auto* button = new QPushButton("Inside");
    card->addContent(button);
    layout->addWidget(card);
    layout->addStretch();
    ui.root->show();
    EXPECT_EQ(card->width(), ui.root->width());
    EXPECT_EQ(button->x(), 16); // leading edge, after the padding
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 3));
    EXPECT_EQ(clicks, 1);
}

TEST(GlassPillTest, OnIsAccentWithoutMaterialOffWithReduceTransparencyIsOpaque)
{
    const ThemeColors& c = ThemeColors::dark();
    const auto paint = [&](bool on, bool reduce, QColor bg) {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(bg);
        QPainter p(&image);
        GlassSurface::paintPill(p, QRectF(0, 0, 80, 40), on, c, reduce);
        p.end();
        return pixel(image, 40, 20);
    };
    for (bool reduce : {false, true}) {
        EXPECT_LT(colorDistance(paint(true, reduce, Qt::red), blend(Qt::red, c.accentSoft)), 3);
        EXPECT_LT(colorDistance(paint(true, reduce, Qt::blue), blend(Qt::blue, c.accentSoft)), 3);
    }
    EXPECT_LT(colorDistance(paint(false, true, Qt::red), c.panel), 3);
    EXPECT_GT(colorDistance(paint(false, false, Qt::red), paint(false, false, Qt::blue)), 30);
}

TEST(GlassChipTest, ALabelChipTakesNoClicksAndAnActionChipRunsItsAction)
{
    UiHarness ui;
    int runs = 0;
    auto* button = new GlassChip(
        "Caches", std::nullopt, false, [&] { ++runs; }, ui.root.get());
    auto* label = new GlassChip("Logs", "doc.text", true, nullptr, ui.root.get());
    ui.root->show();
    EXPECT_TRUE(button->isInteractive());
    EXPECT_FALSE(label->isInteractive());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    const double title = QFontMetricsF(AppFont::caption()).horizontalAdvance("Caches");
    EXPECT_NEAR(button->sizeHint().width(), title + 24, 1.0); // title alone, 12 each side
    EXPECT_GT(label->sizeHint().width(),
              QFontMetricsF(AppFont::caption()).horizontalAdvance("Logs") + 24 + 10);
    EXPECT_EQ(label->foregroundColor(), ThemeColors::dark().accentText);
    EXPECT_EQ(button->foregroundColor(), ThemeColors::dark().muted);
}

struct ButtonFixture {
    ButtonFixture(ButtonStyle style, const ThemeColors& colors = ThemeColors::dark())
        : ui(colors, {300, 120})
    {
        button = new ThemedButton("Clean", style, ui.root.get(), &ui.driver);
        button->setGeometry(40, 30, 220, 44);
        ui.root->show();
    }
    UiHarness ui;
    ThemedButton* button;
};

// A primary button that cannot be pressed is drawn in neutral colours: a faded accent still
// reads as something to click.
TEST(ThemedButtonTest, ADisabledPrimaryButtonShowsNoAccent)
{
    ButtonFixture f(ButtonStyle::primary);
    const QColor page(Qt::white);
    EXPECT_GT(pixel(f.ui.render(page), 150, 40).hsvSaturationF(), 0.3);
    f.button->setEnabled(false);
    // Its face is a disabled secondary button's: the page's own surface, not the accent.
    ButtonFixture neutral(ButtonStyle::secondary);
    neutral.button->setEnabled(false);
    EXPECT_EQ(pixel(f.ui.render(page), 150, 40), pixel(neutral.ui.render(page), 150, 40));
}

// A text field that takes no typing (the sign-in sheet's fields while a sign-in runs) is drawn
// as a disabled button is, in both palettes: the light palette's surface at full strength is the
// pale purple of a field waiting for a click.
TEST(TextFieldStyleTest, ADisabledFieldLooksLikeADisabledButton)
{
    // The pixel of `area` that stands out most from `face`: a letter's darkest or lightest.
    const auto inked = [](const QImage& image, const QRect& area, const QColor& face) {
        QColor found = face;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (const QColor c = pixel(image, x, y);
                    std::abs(c.lightness() - face.lightness()) >
                    std::abs(found.lightness() - face.lightness()))
                    found = c;
        return found;
    };
    for (const ThemeColors* colors : {&ThemeColors::light(), &ThemeColors::dark()}) {
        SCOPED_TRACE(colors == &ThemeColors::light() ? "light" : "dark");
        const QColor page = colors->bg;
        UiHarness ui(*colors, {300, 120});
        auto* field = new QLineEdit(QStringLiteral("MMMM"), ui.root.get());
        field->setStyleSheet(textFieldStyleSheet(*colors, QStringLiteral("6px 10px")));
        field->setGeometry(40, 30, 220, 44);
        ui.root->show();
        const QPoint face(240, 40); // inside the field, clear of its words and its border
        const QRect words(50, 34, 80, 36);
        const QImage enabled = ui.render(page);
        const QColor enabledFace = pixel(enabled, face.x(), face.y());
        EXPECT_EQ(enabledFace, colors->surface);
        EXPECT_LE(std::abs(inked(enabled, words, enabledFace).lightness() - colors->fg.lightness()),
                  40);

        field->setEnabled(false);
        const QImage disabled = ui.render(page);
        ButtonFixture button(ButtonStyle::secondary, *colors);
        button.button->setEnabled(false);
        const QColor buttonFace = pixel(button.ui.render(page), 150, 40);
        const QColor fieldFace = pixel(disabled, face.x(), face.y());
        EXPECT_NEAR(fieldFace.red(), buttonFace.red(), 2);
        EXPECT_NEAR(fieldFace.green(), buttonFace.green(), 2);
        EXPECT_NEAR(fieldFace.blue(), buttonFace.blue(), 2);
        // Its words are the muted colour faded into the face, as the button's label is: they
        // stand out from the face less than full-strength muted text would.
        EXPECT_LT(std::abs(inked(disabled, words, fieldFace).lightness() - fieldFace.lightness()),
                  std::abs(colors->muted.lightness() - fieldFace.lightness()));
    }
}

TEST(ThemedButtonTest, DisabledButtonsDrawAtHalfOpacityWithoutAGlow)
{
    ButtonFixture f(ButtonStyle::primary);
    const QColor transparent(0, 0, 0, 0);
    EXPECT_EQ(pixel(f.ui.render(transparent), 150, 40).alpha(), 255);
    EXPECT_GT(pixel(f.ui.render(transparent), 150, 84).alpha(), 10); // the glow below

    f.button->setEnabled(false);
    const QImage disabled = f.ui.render(transparent);
    EXPECT_NEAR(pixel(disabled, 150, 40).alpha(), 128, 3);
    EXPECT_LE(pixel(disabled, 150, 84).alpha(), 4);

    for (ButtonStyle style : {ButtonStyle::secondary, ButtonStyle::ghost}) {
        ButtonFixture g(style);
        g.button->setEnabled(false);
        g.button->setDown(true); // the ghost's tint shows only while pressed
        const QImage image = g.ui.render(transparent);
        EXPECT_NEAR(pixel(image, 45, 52).alpha(), style == ButtonStyle::ghost ? 20 : 128, 6);
    }
}

TEST(ThemedButtonTest, APrimaryButtonThatIsNotProminentCastsNoGlow)
{
    ButtonFixture f(ButtonStyle::primary);
    f.button->setProminent(false);
    const QImage image = f.ui.render(QColor(0, 0, 0, 0));
    EXPECT_EQ(pixel(image, 150, 84).alpha(), 0);
    EXPECT_EQ(pixel(image, 150, 40).alpha(), 255);
    EXPECT_EQ(f.button->glowColor().alpha(), 0);

    ButtonFixture g(ButtonStyle::primary);
    g.ui.prefs.setReduceTransparencyOverride(true); // glows go with transparency
    EXPECT_EQ(pixel(g.ui.render(QColor(0, 0, 0, 0)), 150, 84).alpha(), 0);
}

TEST(ThemedButtonTest, ThePrimaryFillRunsFromTheSafeGradientsFirstColour)
{
    const struct {
        const ThemeColors* palette;
        const char* first;
        const char* last;
    } cases[] = {{&ThemeColors::dark(), "#9B3CF6", "#C113DB"},
                 {&ThemeColors::light(), "#7C3AED", "#C026D3"}};
    for (const auto& c : cases) {
        ButtonFixture f(ButtonStyle::primary, *c.palette);
        f.button->setText(QString());
        const QImage image = f.ui.render(Qt::black);
        EXPECT_LT(colorDistance(pixel(image, 43, 33), colorFromHex(c.first)), 30);
        EXPECT_LT(colorDistance(pixel(image, 256, 70), colorFromHex(c.last)), 30);
    }
}

// A card in a column of the given width holding one long wrapped text, added either way.
struct WrappedCardFixture {
    WrappedCardFixture(int width, bool throughAddContent) : ui(ThemeColors::dark(), {width, 600})
    {
        auto* column = new QVBoxLayout(ui.root.get());
        column->setContentsMargins(0, 0, 0, 0);
        card = new GlassCard(12, 16);
        text = new ThemedText(QStringLiteral("Measure how fast this disk actually reads and "
                                             "writes, with the memory cache switched off so the "
                                             "numbers are the disk and not your RAM."),
                              AppFont::caption(), [](const ThemeColors& c) { return c.muted; });
        if (throughAddContent)
            card->addContent(text);
        else
            card->contentLayout()->addWidget(text);
        column->addWidget(card);
        column->addStretch(1);
        ui.root->show();
        column->activate();
    }
    UiHarness ui;
    GlassCard* card;
    ThemedText* text;
};

TEST(GlassCardTest, WrappedTextGetsEveryLineItNeedsAtAnyWidth)
{
    for (const bool throughAddContent : {false, true}) {
        for (const int width : {180, 320, 700}) {
            SCOPED_TRACE(testing::Message()
                         << "addContent " << throughAddContent << ", width " << width);
            WrappedCardFixture f(width, throughAddContent);
            const QRect inner = f.card->rect().adjusted(16, 16, -16, -16);
            EXPECT_EQ(f.text->width(), inner.width()); // wrapping text takes the whole row
            EXPECT_GE(f.text->height(), f.text->heightForWidth(f.text->width()));
            EXPECT_TRUE(inner.contains(f.text->geometry())) << f.card->height();
        }
    }
    // Narrow enough to wrap, the card grows taller than one line of text.
    WrappedCardFixture narrow(180, true);
    EXPECT_GT(narrow.text->height(), 2 * QFontMetrics(AppFont::caption()).height());
}

TEST(GlassCardTest, ContentStaysAtTheTopUnlessItAsksToGrow)
{
    UiHarness ui(ThemeColors::dark(), {400, 400});
    auto* card = new GlassCard(12, 16, ui.root.get());
    auto* title = new ThemedText(QStringLiteral("Title"), AppFont::subhead(),
                                 [](const ThemeColors& c) { return c.fg; });
    auto* button = new ThemedButton(QStringLiteral("Run"), ButtonStyle::ghost);
    card->contentLayout()->addWidget(title);
    card->addContent(button);
    card->setGeometry(0, 0, 300, 300);
    ui.root->show();
    card->layout()->activate();
    EXPECT_EQ(title->y(), 16);
    EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
    EXPECT_EQ(button->x(), 16); // at the leading edge, at its own width
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_LT(button->geometry().bottom(), 150);

    // A stretch between them sends the button to the bottom edge.
    card->contentLayout()->insertStretch(1, 1);
    card->layout()->activate();
    EXPECT_EQ(title->y(), 16);
    EXPECT_EQ(button->geometry().bottom(), 300 - 16 - 1);
}

TEST(ThemedButtonTest, PressingShrinksOnASpringExceptTheGhostWhichOnlyTints)
{
    ButtonFixture f(ButtonStyle::primary);
    f.button->setDown(true);
    emit f.button->pressed();
    f.ui.advance(0.05);
    const double early = f.button->pressScale();
    EXPECT_LT(early, 1.0);
    EXPECT_GT(early, 0.97 - 0.01);
    f.ui.advance(2.0);
    EXPECT_NEAR(f.button->pressScale(), 0.97, 1e-6);
    emit f.button->released();
    f.ui.advance(2.0);
    EXPECT_NEAR(f.button->pressScale(), 1.0, 1e-6);

    ButtonFixture g(ButtonStyle::ghost);
    const QImage idle = g.ui.render(Qt::black);
    g.button->setDown(true);
    emit g.button->pressed();
    g.ui.advance(0.1);
    EXPECT_DOUBLE_EQ(g.button->pressScale(), 1.0);
    const QImage pressed = g.ui.render(Qt::black);
    EXPECT_EQ(pixel(idle, 45, 35), QColor(Qt::black));
    EXPECT_LT(
        colorDistance(pixel(pressed, 45, 35), blend(Qt::black, ThemeColors::dark().accentSoft)), 4);
}

TEST(ThemedButtonTest, PrimaryAndSecondaryFillTheWidthAndTheGhostHugsItsLabel)
{
    UiHarness ui(ThemeColors::dark(), {500, 200});
    auto* layout = new QVBoxLayout(ui.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* primary = new ThemedButton("Go", ButtonStyle::primary);
    auto* secondary = new ThemedButton("Go", ButtonStyle::secondary);
    auto* ghost = new ThemedButton("Go", ButtonStyle::ghost);
    layout->addWidget(primary);
    layout->addWidget(secondary);
    layout->addWidget(ghost, 0, Qt::AlignLeft);
    ui.root->show();
    EXPECT_EQ(primary->width(), 500);
    EXPECT_EQ(secondary->width(), 500);
    EXPECT_NEAR(ghost->width(), QFontMetricsF(AppFont::subhead()).horizontalAdvance("Go") + 24,
                1.0);
}

TEST(OrbGlassTest, MaterialsFollowThePalette)
{
    const RadialGradientSpec dark = OrbGlass::fill(ThemeColors::dark(), 108);
    EXPECT_NEAR(dark.endRadius, 77.76, 1e-9);
    EXPECT_EQ(dark.unitCenter, QPointF(0.5, 0.3));
    EXPECT_EQ(dark.stops.at(0).second, colorFromHex("#C113DB"));
    EXPECT_EQ(dark.stops.at(1).second, colorFromHex("#9B3CF6"));
    EXPECT_EQ(dark.stops.at(2).second, colorFromHex("#4E1080"));

    const RadialGradientSpec light = OrbGlass::fill(ThemeColors::light(), 62);
    EXPECT_NEAR(light.endRadius, 44.64, 1e-9);
    EXPECT_EQ(light.stops.at(0).second, colorFromHex("#C026D3"));
    EXPECT_EQ(light.stops.at(1).second, light.stops.at(2).second);
    for (const auto& stop : light.stops)
        EXPECT_NE(stop.second.rgb(), colorFromHex("#4E1080").rgb());

    for (const ThemeColors* palette : {&ThemeColors::dark(), &ThemeColors::light()}) {
        const AngularGradientSpec bezel = OrbGlass::bezel(*palette);
        const AngularGradientSpec ready = OrbGlass::bezelReady(*palette);
        EXPECT_EQ(bezel.startDegrees, 205);
        EXPECT_EQ(ready.startDegrees, 205);
        ASSERT_EQ(bezel.stops.size(), 5);
        ASSERT_EQ(ready.stops.size(), 5);
        for (int i : {0, 3, 4})
            EXPECT_EQ(bezel.stops[i], ready.stops[i]);
        for (int i : {1, 2})
            EXPECT_NE(bezel.stops[i], ready.stops[i]);
        EXPECT_EQ(bezel.stops.front().second, bezel.stops.back().second); // no seam
        EXPECT_EQ(bezel.stops[2].second.rgb(), palette->accent2.rgb());
        EXPECT_NEAR(bezel.stops[2].second.alphaF(), 0.55, 0.003);
        EXPECT_EQ(ready.stops[1].second.rgb(), palette->success.rgb());
    }
    EXPECT_NEAR(OrbGlass::contactShadow().alphaF(), 0.6, 0.003);
    EXPECT_EQ(OrbGlass::labelShadow().rgb(), colorFromHex("#280440").rgb());
}

} // namespace
} // namespace varnelle
