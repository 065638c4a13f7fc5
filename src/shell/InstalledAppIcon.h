#pragma once

#include <QIcon>

#include <string>

class QWidget;

namespace varnelle {

// The icon of an installed application found at `path`: for a desktop entry, the icon its
// Icon= names (a file, or a name in the icon theme), read as data; the generic application
// icon for anything else or when that icon is missing. Nothing is ever run to get one.
// `shownIn` is a widget of the window that shows it: the window keeps each entry's icon once
// read, for as long as it lives. Null, the entry is read again.
QIcon installedAppIcon(const std::string& path, const QWidget* shownIn);

// The same icon, or a null one when the entry names none that can be found (the caller draws
// its own stand-in then).
QIcon desktopEntryIcon(const std::string& path, const QWidget* shownIn);

// The entry's icon while the entry is still there, a null icon once it is gone (the application
// was uninstalled since it was found). It looks at the file system: call it when the rows or
// cards arrive and keep the result, never while painting.
QIcon desktopEntryIconWhileInstalled(const std::string& path, const QWidget* shownIn);

// The symbol drawn in place of an application's icon when none of the above can be had.
inline const std::string appFallbackSymbol = "square.grid.2x2";

} // namespace varnelle
