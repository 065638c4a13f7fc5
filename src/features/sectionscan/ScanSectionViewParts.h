#pragma once

#include "ui/text/ThemedText.h"

#include <cstdint>
#include <string>
#include <string_view>

class QVBoxLayout;
class QWidget;

namespace varnelle {

class GlassCard;

// Small builders and texts the scan section page's files share.
namespace ScanSectionViewParts {

QString q(std::string_view s);
QString bytesText(std::int64_t bytes);

ThemedText::ColorRole fg();
ThemedText::ColorRole muted();

ThemedText* text(const QString& words, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap = ThemedText::Wrap::wrap,
                 Qt::Alignment alignment = Qt::AlignLeft);

// A glass card whose content rows take its whole width (a row that should keep to the
// leading edge is added with addContent()).
GlassCard* wideCard(double padding = 16, QWidget* parent = nullptr);

QVBoxLayout* column(QWidget* widget, int spacing);

// Drawn for an application whose icon the icon theme cannot give.
inline const std::string appFallbackSymbol = "square.grid.2x2";

} // namespace ScanSectionViewParts

} // namespace varnelle
