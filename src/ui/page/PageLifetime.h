#pragma once

class QLayout;
class QWidget;

namespace varnelle {

// One rule for everything a page puts over the window: a sheet, a message box or a menu the
// page opens is made a child of the page (never of the window), so it can never outlive the
// page, and a page or a part of one is never destroyed inside an event it is handling.
namespace PageLifetime {

// Closes every window `widget` or any widget inside it opened (dialogs are rejected, menus
// closed), so nothing it asked stays on screen once it goes.
void closeOpened(QWidget* widget);

// Takes `widget` out of its window now and deletes it once the event being handled has
// returned: what it opened closes, it leaves its parent's layout and hides. Safe to call from
// inside a signal of `widget` itself or of anything in it.
void retire(QWidget* widget);

// Empties `layout` (and the layouts inside it): every widget in it is retired as above, every
// spacer and inner layout goes at once. Safe to call from inside a signal of any of them.
void clearLater(QLayout* layout);

} // namespace PageLifetime

} // namespace varnelle
