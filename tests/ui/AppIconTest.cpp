#include "ui/surfaces/AppIcon.h"

#include <QImage>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

// The window's own icon comes from the artwork built into the program, at every size a window
// manager or a task bar asks for, and it is the artwork, not an empty square.
TEST(AppIcon, TheWindowIconIsTheBuiltInArtworkAtTheUsualSizes)
{
    const QIcon icon = AppIcon::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const auto sizes = icon.availableSizes();
    for (const int side : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    const QImage image = icon.pixmap(QSize(48, 48)).toImage();
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++drawn;
    EXPECT_GT(drawn, 48 * 48 / 4) << "the artwork covers the icon";
}

} // namespace
} // namespace varnelle
