#pragma once

class QWidget;

namespace varnelle::FocusInView {

// How much of the control must be in sight before nothing scrolls.
enum class Need {
    whole, // the keyboard or the program moved focus: the control and a margin round it
    some,  // a click, or the program standing in for one: only a control wholly out of sight moves
};

// Scrolls every scroll area round `control`, innermost first, so that the control is in sight.
// A control taller or wider than the area keeps its place once part of it shows (a list
// brings its own current row into sight).
void bringIntoView(QWidget* control, Need need);

} // namespace varnelle::FocusInView
