#include "ui/theme/AppFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace varnelle;

// Layout and screenshot tests hold on every machine only while text is measured with the same
// faces: the tests' own, whatever else the machine has installed.
TEST(TestFonts, TextIsMeasuredWithTheTestsOwnFacesOnly)
{
    // The three faces, and Qt's names for the generic families they stand for.
    EXPECT_EQ(QFontDatabase::families().join(", ").toStdString(),
              "DejaVu Sans, DejaVu Sans Mono, DejaVu Serif, Monospace, Sans Serif, Serif");
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(AppFont::body()).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(AppFont::score()).family(), "DejaVu Sans");
    // Figures stand in the text face, whose digits share one width.
    EXPECT_EQ(QFontInfo(AppFont::mono()).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(),
              "DejaVu Sans Mono");
    // A family a machine may or may not have (URW's fonts bring one under this name).
    EXPECT_EQ(QFontInfo(QFont("Helvetica")).family(), "DejaVu Sans");
}
