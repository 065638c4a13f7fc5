#pragma once

#include <QString>

namespace varnelle {

struct ThemeColors;

// The style sheet of a one-line text field in the palette: surface, border and focus ring
// from its tokens. `padding` is the CSS padding inside the field ("6px 10px").
QString textFieldStyleSheet(const ThemeColors& colors, const QString& padding);

} // namespace varnelle
