#pragma once

class QWheelEvent;
class QWidget;

namespace varnelle {

// A scrolling list inside a scrolling page: once the list cannot scroll further, the wheel
// goes on to the page, as nested scroll views behave everywhere else.
namespace NestedScroll {

// Hands `event` to the nearest scroll area around `inner` (outside it), in that area's
// coordinates. True when that area took it.
bool passOutward(QWidget* inner, const QWheelEvent& event);

} // namespace NestedScroll
} // namespace varnelle
