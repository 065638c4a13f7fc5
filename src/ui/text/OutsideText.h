#pragma once

#include <QString>

namespace varnelle {

// Names that come from outside Varnelle (files, processes, desktop entries, servers) are shown
// exactly as they are spelled, wherever they land. A QLabel set to Qt::PlainText does that on
// its own; these helpers cover the places Qt decides for itself whether a string is markup
// (tooltips, for one).

// Rich text whose rendering is `text`, letter for letter: markup-like names stay visible as
// typed, and line breaks stay line breaks. For tooltips and other places that guess.
QString literalRichText(const QString& text);

// One outside name for a line of its own inside Varnelle's sentences: control characters
// (line breaks, tabs) read as spaces, and the name is isolated so that direction marks inside
// it cannot reorder the words around it.
QString isolatedName(const QString& name);

} // namespace varnelle
