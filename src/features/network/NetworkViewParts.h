#pragma once

#include "core/network/NetworkSnapshot.h"
#include "ui/text/QtStrings.h"
#include "ui/text/ThemedText.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

class GlassCard;
struct ThemeColors;

// The small building blocks the network page's files share: texts, rows, cards and the
// figures they show.
namespace NetworkViewParts {

QString rate(std::int64_t value);

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole role,
                 ThemedText::Wrap wrap = ThemedText::Wrap::singleLine);
void setText(ThemedText* label, const QString& value);
ThemedText* eyebrow(const QString& value);
QColor fg(const ThemeColors& c);
QColor muted(const ThemeColors& c);
QColor faint(const ThemeColors& c);

// Widgets side by side; a null entry is a flexible space.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8);
GlassCard* card(double padding = 16, int spacing = -1);
void put(GlassCard* c, QWidget* content);
GlassCard* emptyCard(const QString& title, const QString& message, const char* symbol);
QWidget* column(int spacing);
// Space above and below a widget, shown and hidden with it.
QWidget* padded(QWidget* inner, int top, int bottom);

// The interface traffic no app accounts for, when there is any.
std::optional<NetworkThroughput> otherTraffic(const NetworkSnapshot& snapshot);
// The Live tab's key of the "Other traffic" line; no app id starts with a control character.
inline const std::string otherKey = "\x01other";

} // namespace NetworkViewParts
} // namespace varnelle
