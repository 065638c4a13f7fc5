/*
 * Checks a scroll bar style in two ways: by asking it for the rectangles of the bar's parts, and
 * by rendering the bar over known colours and reading single pixels. The first two tests build a
 * fresh scroll area whose range, page step and slider position feed both checks. The last test
 * needs no scroll area and compares the icons the style hands out with those of its base style,
 * pixel for pixel.
 */
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/PaintKit.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace varnelle {
namespace {

using test::blend;
using test::colorDistance;
using test::pixel;
using test::UiHarness;

// A page-like scroll area, four times as tall as it shows, scrolled to the top.
struct ScrollFixture {
    explicit ScrollFixture(const ThemeColors& colors) : ui(colors, {300, 200})
    {
        area = new QScrollArea(ui.root.get());
        area->setStyle(&style);
        // Qt does not pass a widget's style on to its children, so the bar has to be given it
        // separately.
        area->verticalScrollBar()->setStyle(&style);
        area->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        content->setFixedSize(280, 800);
        area->setWidget(content);
        ScrollBarStyle::clearBackground(area); // as the pages do
        area->setGeometry(0, 0, 300, 200);
        ui.root->show();
    }
    // Reads the bar's values afresh on each call, so a rectangle asked for after setValue()
    // reflects the new position.
    QRect rectOf(QStyle::SubControl part) const
    {
        QStyleOptionSlider option;
        option.initFrom(bar());
        option.orientation = Qt::Vertical;
        option.minimum = bar()->minimum();
        option.maximum = bar()->maximum();
        option.sliderPosition = bar()->sliderPosition();
        option.pageStep = bar()->pageStep();
        option.rect = bar()->rect();
        return style.subControlRect(QStyle::CC_ScrollBar, &option, part, bar());
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }

    // Declared before the harness so that it is destroyed after the widgets: setStyle() does not
    // take ownership, and they point to it until they go.
    ScrollBarStyle style;
    UiHarness ui;
    QScrollArea* area;
};

TEST(ScrollBarStyleTest, AThinBarWithoutArrowsWhoseHandleShowsWhatPartIsInView)
{
    ScrollFixture f(ThemeColors::dark());
    EXPECT_EQ(f.bar()->width(), ScrollBarStyle::extent);
    EXPECT_TRUE(f.rectOf(QStyle::SC_ScrollBarAddLine).isEmpty());
    EXPECT_TRUE(f.rectOf(QStyle::SC_ScrollBarSubLine).isEmpty());
    const QRect handle = f.rectOf(QStyle::SC_ScrollBarSlider);
    // The maximum is the last scroll position, not the content's height, so a page is added back:
    // 200 / (600 - 0 + 200) = 0.25.
    EXPECT_EQ(handle.top(), 0);
    // Its share of the bar is the share of the content in view: a quarter here.
    const double share = double(f.bar()->pageStep()) /
                         (f.bar()->maximum() - f.bar()->minimum() + f.bar()->pageStep());
    EXPECT_NEAR(share, 0.25, 0.02);
    EXPECT_NEAR(handle.height(), f.bar()->height() * share, 1);

    f.bar()->setValue(f.bar()->maximum());
    const QRect atEnd = f.rectOf(QStyle::SC_ScrollBarSlider);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 taken off: row 199 of a
    // bar 200 high.
    EXPECT_EQ(atEnd.bottom(), f.bar()->height() - 1);
    // A click above the handle lands on the page before it.
    EXPECT_EQ(f.rectOf(QStyle::SC_ScrollBarSubPage),
              QRect(0, 0, ScrollBarStyle::extent, atEnd.top()));
}

TEST(ScrollBarStyleTest, TheGrooveIsClearAndTheHandleIsTheMutedColourInBothPalettes)
{
    for (const ThemeColors* colors : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(colors->isDark);
        ScrollFixture f(*colors);
        // At the top the handle covers about rows 0 to 49, so row 25 is its middle and row 150
        // lies well below it.
        const QPoint handleCentre =
            f.bar()->mapTo(f.ui.root.get(), QPoint(ScrollBarStyle::extent / 2, 25));
        const QPoint groove =
            f.bar()->mapTo(f.ui.root.get(), QPoint(ScrollBarStyle::extent / 2, 150));
        const QPoint barEdge = f.bar()->mapTo(f.ui.root.get(), QPoint(0, 25));
        // Two colours, because a groove painted in one of them would pass for clear over that one
        // alone.
        for (const QColor under : {QColor(Qt::red), QColor(Qt::blue)}) {
            const QImage image = f.ui.render(under);
            EXPECT_LT(colorDistance(pixel(image, groove.x(), groove.y()), under), 4);
            EXPECT_LT(colorDistance(pixel(image, barEdge.x(), barEdge.y()), under), 4); // thin
            // The handle is translucent, so its expected colour is worked out anew for each colour
            // beneath.
            const QColor expected = blend(under, PaintKit::withOpacity(colors->muted, 0.55));
            EXPECT_LT(colorDistance(pixel(image, handleCentre.x(), handleCentre.y()), expected),
                      12);
        }
    }
}

// A menu bar's overflow button shows the style underneath's extension icon, drawn alike at
// every size and state, though it is read only when first drawn.
TEST(ScrollBarStyleTest, TheMenuBarsOverflowIconIsTheStyleUnderneathsOwn)
{
    ScrollBarStyle style;
    QMenuBar bar;
    bar.setStyle(&style);
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon shown = style.standardIcon(which, nullptr, &bar);
        const QIcon underneath = style.baseStyle()->standardIcon(which, nullptr, &bar);
        // Stops here if the base style has no icon, since two empty images would compare equal and
        // prove nothing.
        ASSERT_FALSE(underneath.isNull());
        EXPECT_FALSE(shown.isNull());
        for (const int side : {16, 24, 32})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                SCOPED_TRACE(::testing::Message() << which << " " << side << " " << mode);
                EXPECT_EQ(shown.actualSize(QSize(side, side), mode),
                          underneath.actualSize(QSize(side, side), mode));
                EXPECT_EQ(shown.pixmap(side, mode).toImage(),
                          underneath.pixmap(side, mode).toImage());
                // The same logical size at a device pixel ratio of 2, so a side of 16 asks for 32
                // device pixels.
                EXPECT_EQ(shown.pixmap(QSize(side, side), 2.0, mode).toImage(),
                          underneath.pixmap(QSize(side, side), 2.0, mode).toImage());
            }
    }
}

} // namespace
} // namespace varnelle
