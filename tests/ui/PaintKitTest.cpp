#include "ui/theme/PaintKit.h"
#include "ui/controls/EmptyState.h"
#include "ui/surfaces/IconTile.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/AppTheme.h"

#include "UiTestSupport.h"

#include "core/base/Section.h"
#include "core/base/WorkerPool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QSemaphore>
#include <QSvgRenderer>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

namespace varnelle {
namespace {

using test::colorDistance;

// Paints an angular gradient from red (location 0) to blue (location 1) over a square and
// returns the colour at a given on-screen clockwise angle from the positive x axis.
QColor angularSample(double startDegrees, double clockwiseDegrees)
{
    QImage image(201, 201, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.fillRect(image.rect(), PaintKit::angularGradient(QPointF(100.5, 100.5), startDegrees,
                                                       {{0.0, Qt::red}, {1.0, Qt::blue}}));
    p.end();
    const double a = clockwiseDegrees * std::numbers::pi / 180.0;
    // Clockwise on screen: y grows downwards.
    return test::pixel(image, 100.5 + 80 * std::cos(a), 100.5 + 80 * std::sin(a));
}

TEST(PaintKitTest, AngularGradientsStartAtTheirAngleAndRunClockwise)
{
    // Just past the start angle: nearly the first colour; just before it: nearly the last.
    for (double start : {0.0, -90.0, 205.0}) {
        SCOPED_TRACE(start);
        const QColor after = angularSample(start, start + 5);
        const QColor before = angularSample(start, start - 5);
        EXPECT_GT(after.red(), 230);
        EXPECT_LT(after.blue(), 25);
        EXPECT_GT(before.blue(), 230);
        EXPECT_LT(before.red(), 25);
        // A quarter of the way round clockwise is a quarter of the way to blue.
        const QColor quarter = angularSample(start, start + 90);
        EXPECT_NEAR(quarter.blue(), 64, 6);
    }
}

TEST(PaintKitTest, ContinuousRectsKeepTheirCornersSmoothAndLargeRadiiMakeCapsules)
{
    const QRectF r(0, 0, 100, 60);
    const QPainterPath path = PaintKit::continuousRoundedRect(r, 12);
    EXPECT_TRUE(path.contains(r.center()));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5))); // the straight edge
    EXPECT_TRUE(path.contains(QPointF(0.5, 30)));
    EXPECT_NEAR(path.boundingRect().width(), 100, 1e-6);
    // The corner apex sits where a circular corner's would, 0.29 r in from each edge.
    EXPECT_FALSE(path.contains(QPointF(3.0, 3.0)));
    EXPECT_TRUE(path.contains(QPointF(4.2, 4.2)));
    EXPECT_FALSE(path.contains(QPointF(97.0, 57.0)));
    EXPECT_TRUE(path.contains(QPointF(95.8, 55.8)));

    const QPainterPath capsule = PaintKit::continuousRoundedRect(r, 999);
    EXPECT_TRUE(capsule.contains(QPointF(30, 1)));
    EXPECT_FALSE(capsule.contains(QPointF(3, 3)));
    EXPECT_TRUE(PaintKit::continuousRoundedRect(QRectF(), 8).isEmpty());
    EXPECT_FALSE(PaintKit::continuousRoundedRect(r, std::nan("")).isEmpty());
}

TEST(PaintKitTest, InnerStrokesStayInsideTheShape)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintKit::strokeInside(p, QRectF(10, 10, 20, 20), 4, 2, Qt::white);
    p.end();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(qAlpha(image.pixel(i, 9)), 0);
        EXPECT_EQ(qAlpha(image.pixel(9, i)), 0);
        EXPECT_EQ(qAlpha(image.pixel(i, 30)), 0);
        EXPECT_EQ(qAlpha(image.pixel(30, i)), 0);
    }
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 255);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
}

namespace {

// What `draw` paints at `ratio` device pixels a point, under a translation and an opacity, over
// a gradient of `size` points (partly see-through, so a wrong alpha shows too).
QImage drawnOverGround(QSize size, qreal ratio, QPointF translation, double opacity,
                       const std::function<void(QPainter&)>& draw)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor(20, 30, 200));
    ground.setColorAt(1, QColor(240, 230, 20, 120));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), ground);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(translation);
    p.setOpacity(opacity);
    draw(p);
    return image;
}

// The largest difference of one channel between two images of one size (-1 for other sizes).
int largestChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

} // namespace

// A pick box copied from its kept image is the box stroked in place, pixel for pixel: wherever
// it falls within a device pixel, under an opacity, a translation or a device pixel ratio, over
// a background it blends with, and drawn again from the same image.
TEST(PaintKitTest, KeptSmallOutlinesMatchTheOutlineStrokedInPlace)
{
    struct Case {
        QPointF at;
        qreal ratio;
        double opacity;
        QPointF translation;
        QPen pen;
    };
    const QPen faint(QColor(120, 130, 140, 150), 1.5);
    const std::vector<Case> cases{
        {{20, 20}, 1, 1, {}, faint},
        {{20.5, 31.5}, 1, 1, {}, faint},
        {{21.25, 8.75}, 1, 0.4, {}, faint},
        {{20, 20.5}, 1, 1, {3.5, 7}, faint},
        {{20.5, 20.25}, 2, 1, {}, faint},
        {{20, 20}, 2, 0.4, {1, 0.5}, QPen(QColor(200, 40, 40), 1)},
    };
    const auto draw = [](const Case& c, bool kept) {
        return drawnOverGround(QSize(64, 64), c.ratio, c.translation, c.opacity, [&](QPainter& p) {
            const QRectF box(c.at, QSizeF(13, 13));
            for (int twice = 0; twice < 2; ++twice) {
                const QRectF where = box.translated(twice * 20, 0);
                if (kept) {
                    PaintKit::strokeSmallRoundedRect(p, where, 3, c.pen);
                } else {
                    p.setPen(c.pen);
                    p.drawRoundedRect(where, 3, 3);
                }
            }
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " ratio " << c.ratio
                                        << " opacity " << c.opacity);
        const QImage inPlace = draw(c, false);
        const QImage kept = draw(c, true);
        EXPECT_NE(inPlace, draw({c.at, c.ratio, c.opacity, c.translation, QPen(Qt::NoPen)}, false))
            << "the outline shows";
        EXPECT_EQ(kept, inPlace);
        EXPECT_EQ(draw(c, true), inPlace) << "drawn again from the kept image";
    }
}

// A thin outline inside a button or a card, copied from its kept image, is the outline stroked
// in place: at half and one device pixel, at one and two device pixels a point, off the pixel
// grid, under an opacity and a translation, over a background it blends with, and again from
// the same image. Qt's thin-line stroker cuts a curve into lines at points that round a little
// differently at another place on the device, so a pixel of a corner may differ by one level of
// 255, as it does between two places of the same outline drawn in place. A shape as small as an
// icon, or too large to keep, is stroked in place.
// An icon tile copied from its kept image is the tile drawn layer by layer, within two levels of
// 255 (the copy's layers are blended over each other first, and rounded once more): wherever it
// falls within a device pixel, at one and two device pixels a point, under a translation, over a
// background it blends with, shadow and all, and again from the same image. Under an opacity it is
// drawn in place.
TEST(PaintKitTest, IconTilesAreCopiedAsDrawnInPlace)
{
    const ThemeColors dark = ThemeColors::dark();
    struct Case {
        QPointF at;
        qreal ratio;
        QPointF translation;
        IconTilePainter::Look look;
        const char* symbol;
        double opacity = 1;
    };
    const std::vector<Case> cases{
        {{8, 8}, 1, {}, IconTilePainter::sidebarLook(dark, false), "wifi"},
        {{8.5, 9.25}, 1, {}, IconTilePainter::sidebarLook(dark, true), "trash.fill"},
        {{8, 8.5}, 1, {3.5, 7}, IconTilePainter::toolLook(dark, true), "trash.fill"},
        {{8.25, 8}, 2, {}, IconTilePainter::toolLook(dark, false), "arrow.triangle.2.circlepath"},
        {{8, 8}, 2, {0.5, 0.25}, IconTilePainter::sidebarLook(dark, true), "wifi"},
        {{8.5, 8}, 1, {}, IconTilePainter::sidebarLook(dark, false), "wifi", 0.4},
    };
    const auto draw = [](const Case& c, bool kept) {
        return drawnOverGround(QSize(100, 60), c.ratio, c.translation, c.opacity, [&](QPainter& p) {
            for (int twice = 0; twice < 2; ++twice) {
                const QPointF at = c.at + QPointF(twice * 45, 0);
                if (kept)
                    IconTilePainter::paint(p, at, c.look, c.symbol);
                else
                    IconTilePainter::paintInPlace(p, at, c.look, c.symbol);
            }
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " ratio " << c.ratio
                                        << " " << c.symbol << " opacity " << c.opacity);
        const QImage inPlace = draw(c, false);
        const QImage kept = draw(c, true);
        EXPECT_LE(largestChannelDifference(kept, inPlace), 2);
        if (c.opacity < 1)
            EXPECT_EQ(kept, inPlace);
        EXPECT_EQ(draw(c, true), kept) << "drawn again from the kept image";
        // The shadow is in the copy: under the tile's lower edge the ground is darkened.
        const QPoint below =
            ((c.at + c.translation + QPointF(c.look.size / 2, c.look.size + 1)) * c.ratio)
                .toPoint();
        EXPECT_NE(kept.pixel(below),
                  draw({c.at, c.ratio, c.translation, c.look, c.symbol, 0}, true).pixel(below));
    }
}

TEST(PaintKitTest, ThinInnerOutlinesAreCopiedAsStrokedInPlace)
{
    struct Case {
        QRectF box;
        double width;
        qreal ratio;
        double opacity;
        QPointF translation;
    };
    const std::vector<Case> cases{
        {{10, 60, 232, 41}, 1, 1, 1, {}},             // a button
        {{10.5, 60.25, 232, 41}, 0.5, 1, 1, {}},      // off the grid
        {{10, 60, 232, 41}, 0.5, 2, 1, {0.5, 0}},     // doubled
        {{12.25, 20, 180, 120}, 1, 1, 0.6, {3.5, 7}}, // a card, fading
        {{6.5, 6, 28, 28}, 1, 1, 1, {}},              // an icon's: stroked in place
        {{4, 4, 560, 300}, 1, 1, 1, {}},              // larger than is kept
    };
    const auto draw = [](const Case& c, bool helper) {
        return drawnOverGround(QSize(580, 320), c.ratio, c.translation, c.opacity,
                               [&](QPainter& p) {
                                   const QColor ink(255, 255, 255, 90);
                                   if (helper) {
                                       PaintKit::strokeInside(p, c.box, 8, c.width, ink);
                                       return;
                                   }
                                   QPen pen(ink, c.width);
                                   pen.setJoinStyle(Qt::MiterJoin);
                                   p.setPen(pen);
                                   const double inset = c.width / 2;
                                   p.drawPath(PaintKit::continuousRoundedRect(
                                       c.box.adjusted(inset, inset, -inset, -inset), 8 - inset));
                               });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.box.width() << "x" << c.box.height() << " width " << c.width << " at "
                     << c.ratio << "x, opacity " << c.opacity);
        const QImage inPlace = draw(c, false);
        const QImage kept = draw(c, true);
        EXPECT_GE(largestChannelDifference(inPlace, draw({c.box, 0.1, c.ratio, 0.0, {}}, false)),
                  20)
            << "the outline shows";
        EXPECT_LE(largestChannelDifference(kept, inPlace), 2);
        EXPECT_EQ(draw(c, true), kept) << "drawn again from the kept image";
    }
}

// A shape painted in bands is the shape painted whole, pixel for pixel: filled, stroked, under
// a translation or the scale of a pressed button, at one and two device pixels a point, over a
// background it blends with. Every case is tall enough to be cut into several bands.
TEST(PaintKitTest, ShapesInBandsArePaintedAsWhole)
{
    struct Case {
        const char* name;
        qreal ratio;
        QTransform world;
        bool stroke;
    };
    const QTransform pressed =
        QTransform::fromTranslate(60, 50).scale(0.96, 0.96).translate(-60, -50);
    const std::vector<Case> cases{
        {"fill", 1, {}, false},
        {"fill, translated", 1, QTransform::fromTranslate(0.5, 3.25), false},
        {"fill, pressed", 1, pressed, false},
        {"fill at 2x", 2, {}, false},
        {"fill at 2x, pressed", 2, pressed, false},
        {"stroke", 1, {}, true},
        {"stroke, pressed", 1, pressed, true},
        {"stroke at 2x", 2, QTransform::fromTranslate(0.25, 0.75), true},
    };
    const QPainterPath shape = PaintKit::continuousRoundedRect(QRectF(10.5, 7.25, 97, 83), 12);
    QLinearGradient brush(0, 0, 0, 100);
    brush.setColorAt(0, QColor(255, 255, 255, 90));
    brush.setColorAt(1, QColor(30, 200, 120, 160));
    const auto draw = [&](const Case& c, bool banded) {
        QImage image(QSize(120, 100) * c.ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(c.ratio);
        QPainter p(&image);
        p.fillRect(QRectF(0, 0, 120, 100), QLinearGradient(0, 0, 120, 100));
        p.fillRect(QRectF(0, 0, 60, 100), QColor(20, 30, 90));
        p.setRenderHint(QPainter::Antialiasing);
        p.setWorldTransform(c.world);
        const auto paint = [&] {
            if (c.stroke)
                p.strokePath(shape, QPen(QBrush(brush), 1.5));
            else
                p.fillPath(shape, brush);
        };
        if (banded)
            PaintKit::paintShapeInBands(p, shape.controlPointRect().adjusted(-1, -1, 1, 1), paint);
        else
            paint();
        return image;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage whole = draw(c, false);
        EXPECT_EQ(draw(c, true), whole);
    }
    // The inner stroke drawn as a whole outline would be. A pen a device pixel wide or thinner
    // goes to Qt's thin-line stroker, whose lines end differently at a clip's edge: that one is
    // never cut into bands but kept as an image (ThinInnerOutlinesAreCopiedAsStrokedInPlace).
    for (const double width : {0.5, 1.0, 1.5}) {
        for (const qreal ratio : {1.0, 2.0}) {
            if (width * ratio <= 1)
                continue;
            SCOPED_TRACE(testing::Message() << "stroke " << width << " at " << ratio << "x");
            const QRectF box(10.25, 7.5, 97, 83);
            const auto stroked = [&](bool helper) {
                QImage image(QSize(120, 100) * ratio, QImage::Format_RGB32);
                image.setDevicePixelRatio(ratio);
                image.fill(QColor(20, 30, 90));
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                const QColor ink(255, 255, 255, 90);
                if (helper) {
                    PaintKit::strokeInside(p, box, 12, width, ink);
                } else {
                    QPen pen(ink, width);
                    pen.setJoinStyle(Qt::MiterJoin);
                    p.setPen(pen);
                    const double inset = width / 2;
                    p.drawPath(PaintKit::continuousRoundedRect(
                        box.adjusted(inset, inset, -inset, -inset), 12 - inset));
                }
                return image;
            };
            EXPECT_EQ(stroked(true), stroked(false));
        }
    }
    // The filling helper is the same fill.
    QImage whole(120, 100, QImage::Format_RGB32);
    whole.fill(Qt::black);
    QImage banded = whole;
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, brush);
    }
    {
        QPainter p(&banded);
        p.setRenderHint(QPainter::Antialiasing);
        PaintKit::fillShape(p, shape, brush);
    }
    EXPECT_EQ(banded, whole);
}

// The reason for the bands: Qt's raster engine hands a fill with enough spans to the global
// thread pool and waits for it. With that pool's only thread held, a fill that needed it
// would wait until the holder gave up; the banded fills of a row, a button and a scroll bar's
// handle finish while it is still held.
TEST(PaintKitTest, ShapesInBandsAreFilledOnThisThread)
{
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore held, release;
    std::atomic<bool> gaveUp = false;
    pool.start([&] {
        held.release();
        // Only a fill that did need the pool lets this wait run out.
        if (!release.tryAcquire(1, 20000))
            gaveUp = true;
    });
    held.acquire();

    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 50, 60));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintKit::fillShape(p, PaintKit::continuousRoundedRect(QRectF(0, 0, 256, 38), 8),
                            QColor(255, 255, 255, 40));
        PaintKit::fillShape(p, PaintKit::continuousRoundedRect(QRectF(10, 60, 232, 41), 10),
                            QLinearGradient(0, 60, 232, 101));
        PaintKit::strokeInside(p, QRectF(10, 60, 232, 41), 10, 0.5, QColor(255, 255, 255, 64));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(128, 128, 128, 140));
        const QRectF handle(280, 5, 6, 190);
        PaintKit::paintShapeInBands(p, handle, [&] { p.drawRoundedRect(handle, 3, 3); });
    }
    const bool stillHeld = !gaveUp;
    release.release();
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
    EXPECT_TRUE(stillHeld);
    EXPECT_NE(image.pixel(128, 19), QColor(40, 50, 60).rgb()) << "the row was filled";
}

TEST(PaintKitTest, ShadowsAreBlurredSpreadOutAndCached)
{
    PaintKit::clearShadowCache();
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QPainterPath shape;
    shape.addRect(40, 40, 40, 40);
    PaintKit::drawShadow(p, shape, Qt::black, 10, {0, 5});
    PaintKit::drawShadow(p, shape, Qt::black, 10, {0, 5});
    p.end();
    EXPECT_EQ(PaintKit::shadowCacheCount(), 1);
    EXPECT_GT(qAlpha(image.pixel(60, 65)), 240);  // inside: solid
    const int edge = qAlpha(image.pixel(60, 88)); // past the moved edge: fading
    EXPECT_GT(edge, 5);
    EXPECT_LT(edge, 200);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0); // far away: nothing
    EXPECT_GT(qAlpha(image.pixel(60, 86)), qAlpha(image.pixel(60, 92)));
}

// A surface's shadow is made from its corners and a stretch of edge; it must be the very
// image a blur of the whole surface gives, at any size, corner, spread, ratio and position.
TEST(PaintKitTest, RoundedRectShadowsMatchABlurOfTheWholeSurface)
{
    struct Case {
        QRectF rect;
        double radius;
        double sigma;
        qreal dpr;
    };
    const std::vector<Case> cases{
        {{24, 24, 952, 400}, 16, 1, 1},    // a wide card, a tight shadow: blurred at full size
        {{24, 24, 952, 400}, 16, 12, 1},   // a soft one, blurred at a quarter
        {{10.5, 3.25, 600, 90}, 12, 4, 2}, // off the pixel grid, on a doubled screen
        {{0, 0, 300, 301}, 0, 3, 1},       // square corners
        {{5, 5, 640, 48}, 24, 2, 1},       // a corner too large for the short side: a capsule
        {{5, 5, 90, 70}, 8, 1.5, 1},       // too small to gain anything
        {{7, 9, 2000, 1200}, 20, 10, 3},   // large, at a ratio that blurs at whole pixels
    };
    const QColor color(20, 30, 60, 90);
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1x%2 r%3 s%4 dpr%5")
                         .arg(c.rect.width())
                         .arg(c.rect.height())
                         .arg(c.radius)
                         .arg(c.sigma)
                         .arg(c.dpr)
                         .toStdString());
        PaintKit::clearShadowCache();
        double margin = 0;
        const QImage sliced =
            PaintKit::blurredRoundedRect(c.rect, c.radius, color, c.sigma, c.dpr, &margin);
        PaintKit::clearShadowCache();
        double wholeMargin = 0;
        const QImage whole = PaintKit::blurredImage(
            PaintKit::continuousRoundedRect(c.rect, c.radius), color, c.sigma, c.dpr, &wholeMargin);
        EXPECT_EQ(margin, wholeMargin);
        ASSERT_EQ(sliced.size(), whole.size());
        EXPECT_EQ(sliced.devicePixelRatio(), whole.devicePixelRatio());
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = sliced.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)),
                                  std::abs(qRed(a) - qRed(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 1);
    }
    // The shadow drawn is the one cached: a second surface of that size blurs nothing.
    PaintKit::clearShadowCache();
    double margin = 0;
    PaintKit::blurredRoundedRect({0, 0, 500, 200}, 16, color, 6, 1, &margin);
    PaintKit::blurredRoundedRect({0, 0, 500, 200}, 16, color, 6, 1, &margin);
    EXPECT_EQ(PaintKit::shadowCacheCount(), 1);
}

TEST(PaintKitTest, TextShrinksToItsMinimumScaleAndThenElides)
{
    const QFont font = [] {
        QFont f;
        f.setPixelSize(20);
        return f;
    }();
    const QString text = QStringLiteral("Optimize Internet Speed");
    const double full = QFontMetricsF(font).horizontalAdvance(text);

    // Words that fit carry the advance they were measured at, in the font they are shown in.
    const auto fits = PaintKit::fitText(text, font, full + 1, 0.7);
    EXPECT_EQ(fits.font.pixelSize(), 20);
    EXPECT_EQ(fits.text, text);
    EXPECT_DOUBLE_EQ(fits.advance, full);

    const auto shrunk = PaintKit::fitText(text, font, full * 0.85, 0.7);
    EXPECT_LT(shrunk.font.pixelSize(), 20);
    EXPECT_GE(shrunk.font.pixelSize(), 14);
    EXPECT_EQ(shrunk.text, text);
    EXPECT_DOUBLE_EQ(shrunk.advance, QFontMetricsF(shrunk.font).horizontalAdvance(text));

    const auto elided = PaintKit::fitText(text, font, full * 0.4, 0.7);
    EXPECT_EQ(elided.font.pixelSize(), 14);
    EXPECT_TRUE(elided.text.endsWith(QChar(0x2026)));
    EXPECT_LT(elided.advance, 0) << "the cut words were not measured";
    EXPECT_LE(QFontMetricsF(elided.font).horizontalAdvance(elided.text), full * 0.4);

    // A figure is never cut: past the smallest scale it goes on shrinking until it fits whole.
    const QString figure = QStringLiteral("270.55 GB");
    const double figureWidth = QFontMetricsF(font).horizontalAdvance(figure);
    const auto whole = PaintKit::fitTextWhole(figure, font, figureWidth * 0.4, 0.7);
    EXPECT_EQ(whole.text, figure);
    EXPECT_LT(whole.font.pixelSize(), 14);
    EXPECT_LE(QFontMetricsF(whole.font).horizontalAdvance(whole.text), figureWidth * 0.4);
    EXPECT_EQ(PaintKit::fitTextWhole(figure, font, figureWidth + 1, 0.7).font.pixelSize(), 20);

    EXPECT_DOUBLE_EQ(PaintKit::tracked(font, -0.5).letterSpacing(), -0.5);
}

// One kept paragraph through the changes a widget sees (drawn again, new words, less room, another
// font or alignment, measured at another width between two draws): every height is
// wrappedTextHeight's and every drawing drawWrappedText's.
TEST(PaintKitTest, KeptWrappedTextMeasuresAndDrawsAsTheFreshLayoutDoes)
{
    const QString message = QStringLiteral(
        "Run a scan and Varnelle will suggest the highest-impact things you can do.");
    const struct {
        const char* what;
        QString text;
        QFont font;
        double width;
        Qt::Alignment alignment;
    } steps[] = {
        {"first", message, AppFont::body(), 200, Qt::AlignHCenter},
        {"drawn again", message, AppFont::body(), 200, Qt::AlignHCenter},
        {"less room", message, AppFont::body(), 120, Qt::AlignHCenter},
        {"new words", message + QStringLiteral(" Nothing else."), AppFont::body(), 120,
         Qt::AlignHCenter},
        {"another font", message, AppFont::heading(), 120, Qt::AlignHCenter},
        {"another alignment", message, AppFont::heading(), 120, Qt::AlignRight},
        {"empty", QString(), AppFont::body(), 120, Qt::AlignLeft},
    };
    const auto paint = [](const std::function<void(QPainter&)>& draw) {
        QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(250, 246, 255));
        QPainter p(&image);
        draw(p);
        return image;
    };
    const QColor ink(60, 50, 80);
    PaintKit::KeptWrappedText kept;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const double height = PaintKit::wrappedTextHeight(s.text, s.font, s.width);
        EXPECT_EQ(kept.height(s.text, s.font, s.width), height);
        const QRectF box(8.5, 6.25, s.width, height);
        EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, box, s.text, s.font, ink, s.alignment); }),
                  paint([&](QPainter& p) {
                      PaintKit::drawWrappedText(p, box, s.text, s.font, ink, s.alignment);
                  }));
        kept.height(s.text, s.font, s.width * 2); // a layout pass asks at another width
        EXPECT_EQ(paint([&](QPainter& p) { kept.draw(p, box, s.text, s.font, ink, s.alignment); }),
                  paint([&](QPainter& p) {
                      PaintKit::drawWrappedText(p, box, s.text, s.font, ink, s.alignment);
                  }))
            << "after a measure at another width";
    }
}

// Painting in bands of rows paints every pixel once, as painting in one go does: a translucent
// gradient painted twice somewhere, or left out, shows. Under a scale and an offset, at a pixel
// ratio of 2, inside a clip already set, and with a rotation (drawn in one go).
TEST(PaintKitTest, PaintingInRowBandsPaintsEachPixelOnceAsInOneGo)
{
    const QRectF area(3.5, 7.25, 180, 233.5);
    const QBrush brush = PaintKit::linearGradient(
        area, {0, 0}, {1, 1}, {{0.0, QColor(200, 40, 90, 120)}, {1.0, QColor(20, 180, 240, 90)}});
    struct Case {
        const char* name;
        double ratio;
        QTransform transform;
        std::optional<QRect> clip;
    };
    const Case cases[] = {
        {"plain", 1, {}, std::nullopt},
        {"scaled and moved", 1, QTransform::fromTranslate(5, -3).scale(1.5, 1.25), std::nullopt},
        {"at a pixel ratio of 2", 2, QTransform::fromTranslate(1, 2), std::nullopt},
        {"inside a clip", 1, {}, QRect(10, 20, 90, 200)},
        {"rotated", 1, QTransform().rotate(10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paint = [&](bool banded) {
            QImage image(QSize(260, 330) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(30, 30, 30));
            QPainter p(&image);
            if (c.clip)
                p.setClipRect(*c.clip);
            p.setTransform(c.transform);
            const auto fill = [&](QPainter& band) { band.fillRect(area, brush); };
            if (banded)
                PaintKit::paintInRowBands(p, area, fill);
            else
                fill(p);
            p.end();
            return image;
        };
        EXPECT_EQ(paint(true), paint(false));
    }
}

// A symbol drawn as a fresh read of its artwork would draw it, for comparison.
QImage freshlyDrawn(std::string_view name, int px, const QColor& tint)
{
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(SymbolCatalog::resourcePath(name));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSizeF(px, px);
    size.scale(px, px, Qt::KeepAspectRatio);
    renderer.render(&p, QRectF((px - size.width()) / 2.0, (px - size.height()) / 2.0, size.width(),
                               size.height()));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), tint);
    return out;
}

// Artwork read ahead is read only while its handle is kept, and what is drawn from it, at any
// size and tint and in any order, is what a fresh read draws.
TEST(SymbolCatalogTest, ArtworkReadAheadIsReadWhileItsHandleIsKeptAndDrawsAsAFreshRead)
{
    std::vector<std::string> unread;
    for (std::string_view name : SymbolCatalog::names())
        if (!SymbolCatalog::hasArtwork(name))
            unread.emplace_back(name);
    // Run first in its suite, so no other test has read these yet; the whole program run at
    // once may have read them all, and then only the drawing is checked.
    const auto read = [&] {
        std::vector<std::string> out;
        for (const std::string& name : unread)
            if (SymbolCatalog::hasArtwork(name))
                out.push_back(name);
        return out;
    };
    if (!unread.empty()) {
        {
            const SymbolsAhead dropped = SymbolCatalog::readAhead(unread);
        }
        const auto readWhenLetGo = read();
        workerPool().waitForDone();
        EXPECT_EQ(read(), readWhenLetGo);

        // Names left unread by a handle let go are read for the next one that asks.
        {
            const SymbolsAhead kept = SymbolCatalog::readAhead(unread);
            workerPool().waitForDone();
        }
        EXPECT_EQ(read(), unread);
    }

    // One parse drawn at one size, then another, then the first again, each in two tints, draws
    // as a fresh read of the file does; so does artwork read on the thread that draws it.
    const QColor tints[] = {QColor(0x34, 0xD3, 0x99), QColor(24, 24, 28, 200)};
    for (const std::string& name : {unread.front(), unread.back(), std::string("no.such.symbol")}) {
        for (int px : {23, 37, 23})
            for (const QColor& tint : tints) {
                SCOPED_TRACE(name + " at " + std::to_string(px));
                EXPECT_EQ(SymbolCatalog::image(name, px, tint, 1.0), freshlyDrawn(name, px, tint));
            }
    }
}

// Every symbol name these components and the section and theme tables draw.
std::vector<std::string_view> namesInUse()
{
    std::vector<std::string_view> names;
    for (Section s : allSections())
        names.push_back(symbolName(s));
    for (const auto& t : kAppThemes)
        names.push_back(t.symbolName);
    for (auto kind : {EmptyStateContent::Kind::clean, EmptyStateContent::Kind::unavailable,
                      EmptyStateContent::Kind::info})
        names.push_back(EmptyStateContent::defaultSymbol(kind));
    names.push_back("sparkles"); // the brand mark's fallback
    return names;
}

TEST(SymbolCatalogTest, EveryNameInUseResolvesToShippedArtwork)
{
    for (std::string_view name : namesInUse()) {
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(SymbolCatalog::contains(name));
    }
    for (std::string_view name : SymbolCatalog::names()) {
        SCOPED_TRACE(std::string(name));
        const QString path = SymbolCatalog::resourcePath(name);
        EXPECT_TRUE(QFile::exists(path));
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
    }
}

TEST(SymbolCatalogTest, SymbolsAreTintedAndUnknownNamesDrawANeutralGlyph)
{
    const QColor tint(0x34, 0xD3, 0x99);
    const QImage image = SymbolCatalog::image("checkmark.seal.fill", 32, tint, 1.0);
    ASSERT_EQ(image.size(), QSize(32, 32));
    int covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255) {
                ++covered;
                EXPECT_EQ(QColor(px).rgb(), tint.rgb());
            }
        }
    EXPECT_GT(covered, 200);

    EXPECT_FALSE(SymbolCatalog::contains("no.such.symbol"));
    EXPECT_TRUE(SymbolCatalog::resourcePath("no.such.symbol").endsWith("_unknown.svg"));
    const QImage unknown = SymbolCatalog::image("no.such.symbol", 24, Qt::white, 2.0);
    EXPECT_EQ(unknown.size(), QSize(48, 48));
    bool anyInk = false;
    for (int y = 0; y < 48 && !anyInk; ++y)
        for (int x = 0; x < 48 && !anyInk; ++x)
            anyInk = qAlpha(unknown.pixel(x, y)) > 0;
    EXPECT_TRUE(anyInk);
    EXPECT_TRUE(SymbolCatalog::image("tray", std::nan(""), Qt::white, 1.0).isNull());
}

// Symbols made ahead are drawn only while their handle is kept: once it is let go (a window
// closed as it opens, the application ending) the worker draws none, so no drawing outlives
// whoever asked for it or the painting it uses.
TEST(SymbolCatalogTest, SymbolsMadeAheadAreDrawnOnlyWhileTheirHandleIsKept)
{
    const double size = 41; // a size nothing else here draws
    const std::vector<std::string> names(SymbolCatalog::names().begin(),
                                         SymbolCatalog::names().end());
    const auto made = [&] {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (SymbolCatalog::hasImage(name, size, Qt::white, 1.0))
                out.push_back(name);
        return out;
    };
    ASSERT_TRUE(made().empty());
    {
        const SymbolsAhead dropped = SymbolCatalog::prepareAhead(names, size, Qt::white, 1.0);
    }
    const auto madeWhenLetGo = made();
    workerPool().waitForDone();
    EXPECT_EQ(made(), madeWhenLetGo);

    {
        const SymbolsAhead kept = SymbolCatalog::prepareAhead(names, size, Qt::white, 1.0);
        workerPool().waitForDone();
    }
    EXPECT_EQ(made(), names);
}

} // namespace
} // namespace varnelle
