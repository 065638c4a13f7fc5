#pragma once

#include "ui/theme/ThemeColors.h"

#include <QColor>

namespace varnelle {

// The palette colours a themed text is drawn in, as the roles ThemedText takes: the colour is
// read from the palette at paint time, so a palette change needs no rebuild.
namespace ColorRoles {
inline QColor fg(const ThemeColors& c)
{
    return c.fg;
}
inline QColor muted(const ThemeColors& c)
{
    return c.muted;
}
inline QColor faint(const ThemeColors& c)
{
    return c.faint;
}
inline QColor warn(const ThemeColors& c)
{
    return c.warn;
}
inline QColor accentText(const ThemeColors& c)
{
    return c.accentText;
}
} // namespace ColorRoles

} // namespace varnelle
