/*
 * Draws a square brand mark from a PNG in the resources, or from a catalogue symbol in the
 * caller's colour when that image can't be loaded. The widget's paint event goes through the same
 * drawing routine that takes any painter and rectangle, and the decoded image is shared between
 * calls.
 */
#include "ui/surfaces/BrandLogo.h"

#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"

#include <QFile>
#include <QPainter>

#include <cmath>

namespace varnelle {

BrandLogo::BrandLogo(double size, QWidget* parent) : ThemedWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Varnelle"));
}

// The static local runs the loader on the first call only, so a failed load is remembered too and
// the symbol is then drawn until the process ends.
const std::optional<QImage>& BrandLogo::cachedImage()
{
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        // Registers the resources as a side effect.
        (void)SymbolCatalog::resourcePath("sparkles");
        // Looked for first and read with its format named: a reader that fails, or has to
        // guess, loads every image-format plugin to ask each.
        const QString path = QStringLiteral(":/brand/BrandLogo.png");
        if (!QFile::exists(path))
            return std::nullopt;
        QImage img(path, "PNG");
        if (img.isNull())
            return std::nullopt;
        return img;
    }();
    return image;
}

QSize BrandLogo::sizeHint() const
{
    const int s = PaintKit::pixelExtent(m_size);
    return QSize(s, s);
}

void BrandLogo::paint(QPainter& painter, const QRectF& rect, const QColor& foreground)
{
    const double size = std::min(rect.width(), rect.height());
    // The largest centred square: a 60 by 40 rectangle at the origin gives a 40 square starting at
    // x = 10.
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(PaintKit::continuousRoundedRect(square, 0.22 * size));
    if (const auto& image = cachedImage()) {
        QSizeF fitted = image->size();
        // Keeps the image's proportions: 200 by 100 in a 40 square becomes 40 by 20, with 10 left
        // clear above and below.
        fitted.scale(square.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(square.center().x() - fitted.width() / 2,
                                 square.center().y() - fitted.height() / 2, fitted.width(),
                                 fitted.height()),
                          *image);
    } else {
        const double inset = 0.15 * size;
        SymbolCatalog::paint(painter, square.adjusted(inset, inset, -inset, -inset), fallbackSymbol,
                             foreground);
    }
    // Drops the clip and render hints, which would otherwise affect whatever the caller draws
    // next.
    painter.restore();
}

void BrandLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), colors().fg);
}

} // namespace varnelle
