#pragma once

#include <vector>

class QWidget;

namespace varnelle::TabChain {

// Threads the keyboard's Tab order through `part`'s controls in the order a person reads them:
// each layout's items in turn, depth first, and the children of a widget that places them
// itself in the order they were made. A part that puts new controls in place of old ones
// (a live refresh) calls it afterwards; otherwise the new ones join the end of the window's
// chain and Tab leaves the part early, skipping them.
void followReadingOrder(QWidget* part);

// The controls of `part` that Tab stops at (itself included), hidden ones too, in that reading
// order: what the eye meets first comes first, however late a control was made.
std::vector<QWidget*> readingOrder(QWidget* part);

} // namespace varnelle::TabChain
