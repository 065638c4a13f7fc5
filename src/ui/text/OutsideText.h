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

// Text for a button, menu item or action with an outside name in it. Qt reads a lone '&' in
// such a text as a keyboard shortcut (Alt and the next letter, which would press the button
// from anywhere in the window) and hides it; a tab splits a menu item into words and a
// shortcut column. Every '&' is doubled (shown as one, no shortcut) and control characters
// read as spaces.
QString actionText(const QString& text);

// What a button or menu item shows for its text: "&&" as '&', a lone '&' left out. For
// buttons that draw their own words.
QString shownActionText(const QString& text);

} // namespace varnelle
