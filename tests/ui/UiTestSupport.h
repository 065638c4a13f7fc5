#pragma once

#include "ui/motion/AnimationDriver.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace varnelle::test {

// A window-sized host with its own palette, preferences and a hand-driven animation clock,
// so render tests never depend on the desktop or on real time.
// Watches widgets (installed as their event filter) and gathers the area every paint event
// of theirs asked to draw.
struct PaintedRegion : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

struct UiHarness {
    explicit UiHarness(const ThemeColors& colors = ThemeColors::dark(), QSize size = {640, 400})
    {
        root = std::make_unique<QWidget>();
        root->resize(size);
        host = ThemeHost::install(root.get(), colors);
        host->setAccessibility(&prefs);
        host->setFocusIndicator(&focus);
        driver.setClock([this] { return now; });
    }

    // Advances the clock and runs one frame.
    void advance(double seconds)
    {
        now += seconds;
        driver.tick();
    }

    // The root and everything in it, painted onto `background`. (grab(), not render() onto a
    // painter: the latter offsets children that carry a graphics effect twice.)
    QImage render(const QColor& background = QColor(0, 0, 0)) const
    {
        QPalette pal = root->palette();
        pal.setColor(QPalette::Window, background);
        root->setPalette(pal);
        root->setAutoFillBackground(true);
        return root->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // Declared first so they outlive the widgets that use them.
    AccessibilityPreferences prefs;
    AnimationDriver driver;
    FocusIndicator focus;
    double now = 100.0;
    std::unique_ptr<QWidget> root;
    ThemeHost* host = nullptr;
};

inline double colorDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// `over` composited onto an opaque `under`.
inline QColor blend(const QColor& under, const QColor& over)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

// The largest difference of one colour channel between two pictures over `area` (RGB32 or
// ARGB32 pictures of the same pixel ratio).
inline int worstDifference(const QImage& a, const QImage& b, const QRect& area)
{
    int worst = 0;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* one = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* two = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            worst = std::max({worst, std::abs(qRed(one[x]) - qRed(two[x])),
                              std::abs(qGreen(one[x]) - qGreen(two[x])),
                              std::abs(qBlue(one[x]) - qBlue(two[x]))});
    }
    return worst;
}

inline QColor pixel(const QImage& image, double x, double y)
{
    return QColor::fromRgba(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

#ifdef VARNELLE_UI_SHOTS_DIR
// Writes a gallery picture into the build tree's shots folder, and a second copy into
// $VARNELLE_UI_SHOTS when it is set. False when a copy could not be written.
inline bool saveShot(const QImage& image, const QString& name)
{
    QStringList dirs{QStringLiteral(VARNELLE_UI_SHOTS_DIR)};
    if (const QByteArray extra = qgetenv("VARNELLE_UI_SHOTS"); !extra.isEmpty())
        dirs << QString::fromLocal8Bit(extra);
    bool saved = true;
    for (const QString& dir : dirs) {
        QDir().mkpath(dir);
        saved = image.save(dir + QLatin1Char('/') + name) && saved;
    }
    return saved;
}
#endif

} // namespace varnelle::test
