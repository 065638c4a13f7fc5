#pragma once

#include "ui/text/ThemedText.h"

#include <QString>

namespace varnelle {

class GlassCard;

// The network page's cards: each tab is a stack of them.
namespace NetworkCards {

// A card whose content takes its whole width, never taller than that content.
GlassCard* card(double padding = 16, int spacing = -1);
void put(GlassCard* c, QWidget* content);
GlassCard* emptyCard(const QString& title, const QString& message, const char* symbol);
// A column of cards, never taller than its content: spare height stays below the page, not
// between cards.
QWidget* stack(int spacing);
// Wrapped text that takes the width its row gives and grows taller, never wider.
ThemedText* wideText(const QString& value, const QFont& font, ThemedText::ColorRole role);

} // namespace NetworkCards
} // namespace varnelle
