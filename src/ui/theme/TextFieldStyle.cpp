#include "ui/theme/TextFieldStyle.h"

#include "ui/theme/ThemeColors.h"

namespace varnelle {

QString textFieldStyleSheet(const ThemeColors& c, const QString& padding)
{
    auto css = [](const QColor& color, double opacity = 1) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF() * opacity);
    };
    // A field that takes no typing is drawn as a disabled button is: its surface, border and
    // muted text at half opacity, so that it sinks into the page instead of inviting a click.
    constexpr double disabled = 0.5;
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                          "padding:%6;selection-background-color:%4;}"
                          "QLineEdit:focus{border:1px solid %5;}"
                          "QLineEdit:disabled{background:%7;color:%8;border:1px solid %9;}")
        .arg(css(c.surface), css(c.fg), css(c.border), css(c.accentSoft), css(c.accentRing),
             padding, css(c.surface, disabled), css(c.muted, disabled), css(c.border, disabled));
}

} // namespace varnelle
