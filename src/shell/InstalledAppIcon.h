#pragma once

#include <QIcon>
#include <QImage>
#include <QMetaObject>

#include <functional>
#include <string>

class QObject;
class QWidget;

namespace varnelle {

// The icon of an installed application found at `path`: for a desktop entry, the icon its
// Icon= names (a file, or a name in the icon theme), read as data; the generic application
// icon for anything else or when that icon is missing. Nothing is ever run to get one.
// `shownIn` is a widget of the window that shows it: the window reads each entry's icon once,
// on a worker thread, and keeps it for as long as it lives; until it has come, the generic
// icon stands in (see onAppIconsArrived). Null, the entry is read now, on this thread.
QIcon installedAppIcon(const std::string& path, const QWidget* shownIn);

// The same icon, or a null one when the entry names none that can be found, or while it is
// still being read (the caller draws its own stand-in then).
QIcon desktopEntryIcon(const std::string& path, const QWidget* shownIn);

// The entry's icon while the entry is still there, a null icon once it is gone (the application
// was uninstalled since it was found). Whether it is there is looked at again on a worker each
// time this is asked, one look at a time per entry; a change arrives as icons do. Call it when
// the rows or cards arrive and keep the result, never while painting.
QIcon desktopEntryIconWhileInstalled(const std::string& path, const QWidget* shownIn);

// Runs `arrived` on the main thread, while `receiver` lives, after icons that were being read
// (or an entry found gone) have come for the window `receiver` is in when they come: whatever
// drew a stand-in asks again. Each window tells its own arrivals; nothing outlives the window
// or the receiver.
QMetaObject::Connection onAppIconsArrived(QObject* receiver, std::function<void()> arrived);

// Reads one entry's picture, on a worker thread: null when it names none that can be found.
using AppIconLookup = std::function<QImage(const std::string& path)>;

// The lookup the window of `shownIn` reads its icons with from now on, in place of the entry
// and icon theme reader (tests hand in their own).
void setAppIconLookup(const QWidget* shownIn, AppIconLookup lookup);

// The symbol drawn in place of an application's icon when none of the above can be had.
inline const std::string appFallbackSymbol = "square.grid.2x2";

} // namespace varnelle
