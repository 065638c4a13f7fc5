#pragma once

#include "ui/text/ThemedText.h"

class QLayout;
class QVBoxLayout;
class QWidget;

namespace varnelle {

class GlassCard;

// Small builders the performance page's layers share.
namespace PerformancePageParts {

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap = ThemedText::Wrap::wrap);
// Adds a widget that takes the card's whole width (the card's own adding keeps the natural
// width, which leaves list columns bunched to the left).
void addFullWidth(GlassCard* card, QWidget* widget);
// A plain widget holding a vertical layout without margins.
QWidget* holder(QWidget* parent, QVBoxLayout*& layout, int spacing);
// Shows or hides; true when that changed what the layout holds.
bool setShown(QWidget* widget, bool shown);
ThemedText* eyebrow(const QString& label, QWidget* parent);

} // namespace PerformancePageParts

} // namespace varnelle
