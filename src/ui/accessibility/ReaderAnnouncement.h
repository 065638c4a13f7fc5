#pragma once

#include <QString>

class QWidget;

namespace varnelle {

// Tells a listening screen reader what just changed on screen ("Showing Library"), for a change
// that moves no focus a reader would follow on its own. The words travel with `source` (the
// control the keyboard is about to land on, or the part that changed): they become its
// description, which readers speak with its name, and an alert from it asks them to speak now.
void announceToReader(QWidget* source, const QString& text);

} // namespace varnelle
