#pragma once

#include <QFont>

namespace varnelle {

// The text styles of the interface. Body text takes the desktop's own text size; the other
// styles keep their design proportion to it (the sizes below are the design's, where body is
// 11). Every style is the desktop's text face; the figure styles (mono) fall back to its
// fixed-width face only where the text face's digits differ in width. The styles are built
// again when the desktop font changes.
namespace AppFont {
const QFont& score();     // 64, heavy
const QFont& title();     // 22, bold
const QFont& heading();   // 15, semibold
const QFont& subhead();   // 13, bold (headline)
const QFont& body();      // 11, regular (subheadline)
const QFont& caption();   // 10, regular
const QFont& eyebrow();   // 10, semibold
const QFont& mono();      // 11, figures of one width, medium
const QFont& monoLarge(); // 15, figures of one width, semibold
inline constexpr double displayTracking = -0.5;

// How much larger than the design's body text the desktop's text is (never below 1).
double textScale();
// The system face at a given design size and weight (symbols and one-off labels), scaled
// like the styles.
QFont system(double pixelSize, QFont::Weight weight);
QFont monospaced(double pixelSize, QFont::Weight weight);

// Reads the desktop's font configuration (fontconfig's files and caches) on a worker, so the
// first text the window lays out finds it read: called before the application object, it runs
// beside the display connection's set-up instead of after it. Calling it is never needed for
// correctness; text laid out sooner reads the configuration itself.
void readConfigurationAhead();
} // namespace AppFont

} // namespace varnelle
