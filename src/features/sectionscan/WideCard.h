#pragma once

class QWidget;

namespace varnelle {

class GlassCard;

// A glass card of the scan section page whose content rows take its whole width (a row that
// should keep to the leading edge is added with addContent()).
GlassCard* wideCard(double padding = 16, QWidget* parent = nullptr);

} // namespace varnelle
