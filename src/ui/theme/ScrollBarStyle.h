#pragma once

#include <QProxyStyle>

class QScrollArea;

namespace varnelle {

// The application's scroll bars: a thin rounded handle in the theme's muted colour over a
// clear groove, with no arrow buttons. Everything else is left to the style underneath, except
// that the toolbar-extension icons (every menu bar makes one for its overflow button) are read
// from the style underneath only when first drawn: reading them probes every image-format
// plugin, which would otherwise be loaded before the window's first frame.
class ScrollBarStyle : public QProxyStyle {
public:
    static constexpr int extent = 10;     // the bar's thickness
    static constexpr int handleWidth = 6; // the handle's, centred in the bar
    static constexpr int minimumHandleLength = 32;

    explicit ScrollBarStyle(QStyle* base = nullptr);

    // Makes it the style of every widget of the running application.
    static void installForApplication();
    // Lets what lies under a scroll area show through it: the area, its viewport and the
    // widget it scrolls fill no background, and what they hold finds the window's colour and
    // its shades clear. Call it once the area has its widget (setting the widget fills the
    // widget's background). No style sheet: a sheet's rules are looked up again at every
    // repaint of anything inside the area, and one reaching a bar would take its drawing away
    // from this style.
    static void clearBackground(QScrollArea* area);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace varnelle
