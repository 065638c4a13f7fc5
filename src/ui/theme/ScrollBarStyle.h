#pragma once

#include <QProxyStyle>

namespace varnelle {

// The application's scroll bars: a thin rounded handle in the theme's muted colour over a
// clear groove, with no arrow buttons. Everything else is left to the style underneath.
class ScrollBarStyle : public QProxyStyle {
public:
    static constexpr int extent = 10;     // the bar's thickness
    static constexpr int handleWidth = 6; // the handle's, centred in the bar
    static constexpr int minimumHandleLength = 32;

    explicit ScrollBarStyle(QStyle* base = nullptr);

    // Makes it the style of every widget of the running application.
    static void installForApplication();
    // The style sheet that lets what lies under a scroll area show through it. It names the
    // viewport so that it never reaches the scroll bars: any sheet rule that matches a bar
    // takes its drawing away from this style.
    static QString clearScrollAreaSheet();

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
};

} // namespace varnelle
