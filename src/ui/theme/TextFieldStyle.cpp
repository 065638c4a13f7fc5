#include "ui/theme/TextFieldStyle.h"

#include "ui/theme/ThemeColors.h"

namespace varnelle {

QString textFieldStyleSheet(const ThemeColors& c, const QString& padding)
{
    auto css = [](const QColor& color) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF());
    };
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                          "padding:%6;selection-background-color:%4;}"
                          "QLineEdit:focus{border:1px solid %5;}")
        .arg(css(c.surface), css(c.fg), css(c.border), css(c.accentSoft), css(c.accentRing),
             padding);
}

} // namespace varnelle
