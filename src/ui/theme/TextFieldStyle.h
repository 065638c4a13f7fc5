#pragma once

#include <QString>

namespace varnelle {

struct ThemeColors;

// The style sheet of a one-line text field in the palette: surface, border and focus ring
// from its tokens; a disabled field at half opacity with muted text, as a disabled button.
// `padding` is the CSS padding inside the field ("6px 10px").
QString textFieldStyleSheet(const ThemeColors& colors, const QString& padding);

} // namespace varnelle
