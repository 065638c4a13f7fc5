#pragma once

#include "ui/theme/ThemedWidget.h"

#include <QImage>

#include <optional>
#include <string_view>

namespace varnelle {

// The square application mark at a given size: the "BrandLogo" picture from the resources
// when it loads, else the "sparkles" symbol inset by 15 %; clipped to a rounded square with
// a corner radius of 22 % of the size.
class BrandLogo : public ThemedWidget {
    Q_OBJECT
public:
    explicit BrandLogo(double size, QWidget* parent = nullptr);

    // The mark picture, read at most once per process; absent when it cannot be loaded.
    static const std::optional<QImage>& cachedImage();
    static void paint(QPainter& painter, const QRectF& rect, const QColor& foreground);
    // The symbol drawn when the picture cannot be loaded.
    static constexpr std::string_view fallbackSymbol = "sparkles";

    double logoSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

} // namespace varnelle
