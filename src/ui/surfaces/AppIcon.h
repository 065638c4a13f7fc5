#pragma once

#include <QIcon>

namespace varnelle {

// The application's own icon, drawn from the artwork built into the program at the sizes a
// window manager and a task bar ask for: the window carries it whether or not the icon theme
// holds the installed copy.
namespace AppIcon {
QIcon windowIcon();
} // namespace AppIcon

} // namespace varnelle
