#include "ui/controls/AccentProgressBar.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QVBoxLayout>

#include <limits>

namespace varnelle {
namespace {

using Bar = AccentProgressBar;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// What a fraction reads as, set at construction or later, and the width of the fill it gives on
// a 200-pixel track with and without a 4-pixel minimum.
TEST(AccentProgressBarTest, FractionsAreClampedAndTheFillKeepsItsMinimum)
{
    test::UiHarness ui;
    struct Case {
        double given;
        double reads;
        double fill;        // without a minimum
        double minimumFill; // with a 4-pixel minimum
    };
    const Case cases[] = {{0.25, 0.25, 50, 50}, {0, 0, 0, 4},       {0.01, 0.01, 2, 4},
                          {-0.3, 0, 0, 4},      {1.7, 1, 200, 200}, {nan, 0, 0, 4},
                          {inf, 0, 0, 4},       {-inf, 0, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Bar plain({}, c.given, ui.root.get());
        plain.resize(200, plain.sizeHint().height());
        EXPECT_EQ(plain.fraction(), c.reads);
        EXPECT_EQ(plain.fillRect().width(), c.fill);
        EXPECT_EQ(plain.fillRect().isEmpty(), c.fill == 0) << "an empty bar draws no fill";

        Bar sliver({.minimumFill = 4}, 0.5, ui.root.get());
        sliver.resize(200, sliver.sizeHint().height());
        sliver.setFraction(c.given);
        EXPECT_EQ(sliver.fraction(), c.reads);
        EXPECT_EQ(sliver.fillRect().width(), c.minimumFill);
    }
    // A track narrower than the minimum: the fill stops at the track's end.
    Bar narrow({.minimumFill = 4}, 0, ui.root.get());
    narrow.resize(3, narrow.sizeHint().height());
    EXPECT_EQ(narrow.fillRect().width(), 3);
}

// A caption takes its line above the bar and names the bar for assistive technology, kept up to
// date as the fraction changes; without one the widget is the bar alone and says nothing itself.
TEST(AccentProgressBarTest, ACaptionSitsAboveTheBarAndSpeaksThePercent)
{
    test::UiHarness ui;
    const int line = QFontMetrics(AppFont::caption()).height();

    Bar meter({.caption = QStringLiteral("Memory")}, 0.429, ui.root.get());
    meter.resize(200, meter.sizeHint().height());
    EXPECT_EQ(meter.sizeHint().height(), line + Bar::captionGap + 6);
    EXPECT_EQ(meter.trackRect(), QRectF(0, line + Bar::captionGap, 200, 6));
    EXPECT_EQ(meter.fillRect().top(), meter.trackRect().top());
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Memory 42 percent"));
    meter.setFraction(nan);
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Memory 0 percent"));
    meter.setFraction(3);
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Memory 100 percent"));

    Bar line4({.height = 4}, 0.5, ui.root.get());
    line4.resize(200, line4.sizeHint().height());
    EXPECT_EQ(line4.sizeHint().height(), 4);
    EXPECT_EQ(line4.minimumSizeHint().height(), 4);
    EXPECT_EQ(line4.trackRect(), QRectF(0, 0, 200, 4));
    EXPECT_TRUE(line4.accessibleName().isEmpty());
}

// Half full, the colour just inside the fill's end tells the three fills apart: the second
// accent where the gradient spans the fill, the middle of the gradient where it spans the
// track, the accent where the fill is solid. Past the fill lies the track in its own colour.
TEST(AccentProgressBarTest, EachFillColoursTheBarItsOwnWay)
{
    struct Case {
        Bar::Fill fill;
        double gradientAt; // where along accent → accent2 the end of the fill sits
    };
    const Case cases[] = {
        {Bar::Fill::gradient, 0.98}, {Bar::Fill::trackGradient, 0.49}, {Bar::Fill::solid, 0}};
    for (const ThemeColors* colors : {&ThemeColors::dark(), &ThemeColors::light()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.fill));
            test::UiHarness ui(*colors, {220, 40});
            auto* layout = new QVBoxLayout(ui.root.get());
            layout->setContentsMargins(10, 10, 10, 10);
            auto* bar =
                new Bar({.fill = c.fill, .track = &ThemeColors::border, .trackOpacity = 0.7}, 0.5);
            layout->addWidget(bar);
            layout->addStretch();
            ui.root->show();
            const QImage image = ui.render(colors->bg);
            const double y = 10 + 3;
            const QColor end = test::pixel(image, 10 + 98, y);
            EXPECT_LT(test::colorDistance(end, mix(colors->accent, colors->accent2, c.gradientAt)),
                      12)
                << end.name().toStdString();
            const QColor track = test::pixel(image, 10 + 150, y);
            EXPECT_LT(test::colorDistance(track, test::blend(colors->bg, PaintKit::withOpacity(
                                                                             colors->border, 0.7))),
                      4)
                << track.name().toStdString();
        }
    }
}

} // namespace
} // namespace varnelle
