#pragma once

#include <QString>

class QMessageBox;

namespace varnelle {

// Names that come from outside Varnelle (files, processes, desktop entries, servers) are shown
// exactly as they are spelled, wherever they land. A QLabel set to Qt::PlainText does that on
// its own; these helpers cover the places Qt decides for itself whether a string is markup
// (tooltips, a message box's informative text).

// Rich text whose rendering is `text`, letter for letter: markup-like names stay visible as
// typed, and line breaks stay line breaks. For tooltips and other places that guess.
QString literalRichText(const QString& text);

// The main and informative texts of a message box, both shown as plain text.
void setPlainTexts(QMessageBox& box, const QString& text, const QString& informative);

// One outside name for a line of its own inside Varnelle's sentences: control characters
// (line breaks, tabs) read as spaces, and the name is isolated so that direction marks inside
// it cannot reorder the words around it.
QString isolatedName(const QString& name);

} // namespace varnelle
