#pragma once

#include <QFont>

namespace varnelle {

// The text styles of the interface. Sizes are the desktop point sizes of the named styles,
// one design point to one device-independent pixel on a desktop with the usual 10 pt text,
// and larger in proportion where the desktop's text is larger; families are the desktop's
// proportional and fixed-width faces. The styles are built again when the desktop font
// changes.
namespace AppFont {
const QFont& score();     // 64, heavy
const QFont& title();     // 22, bold
const QFont& heading();   // 15, semibold
const QFont& subhead();   // 13, bold (headline)
const QFont& body();      // 11, regular (subheadline)
const QFont& caption();   // 10, regular
const QFont& eyebrow();   // 10, semibold
const QFont& mono();      // 11, fixed width, medium
const QFont& monoLarge(); // 15, fixed width, semibold
inline constexpr double displayTracking = -0.5;

// How much larger than the design the desktop's text is (1 for the usual 10 pt at 96 dpi,
// never below 1).
double textScale();
// The system face at a given design size and weight (symbols and one-off labels), scaled
// like the styles.
QFont system(double pixelSize, QFont::Weight weight);
QFont monospaced(double pixelSize, QFont::Weight weight);
} // namespace AppFont

} // namespace varnelle
