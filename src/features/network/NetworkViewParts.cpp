/*
 * Builds the small widgets the network page is put together from, and turns network figures into
 * display text. The builders create their widgets without a parent, so the caller owns the result
 * until a layout or parent takes it. Text goes through one label builder, and the empty card is a
 * plain card filled with a state widget. Nothing is kept between calls.
 */
#include "features/network/NetworkViewParts.h"

#include "core/text/ByteCountFormatting.h"
#include "ui/controls/EmptyState.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace varnelle::NetworkViewParts {

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole role,
                 ThemedText::Wrap wrap)
{
    auto* t = new ThemedText(value, font, std::move(role), nullptr, wrap);
    // Wrapped text takes the width its row gives and grows taller, never wider.
    if (wrap == ThemedText::Wrap::wrap)
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return t;
}

void setText(ThemedText* label, const QString& value)
{
    // An equal value leaves the label untouched, so a repeated refresh with the same text costs
    // one comparison.
    if (label->text() != value)
        label->setText(value);
}

QColor fg(const ThemeColors& c)
{
    // Reads the color from the theme passed in at each call, so nothing here holds on to an old
    // theme's color.
    return c.fg;
}

QColor muted(const ThemeColors& c)
{
    return c.muted;
}

QColor faint(const ThemeColors& c)
{
    return c.faint;
}

ThemedText* eyebrow(const QString& value)
{
    return text(Eyebrow::text(value), Eyebrow::font(), &Eyebrow::color);
}

// Widgets side by side; a null entry is a flexible space.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Adding a widget to the layout makes `host` its parent, so the row then deletes it.
    for (auto* w : widgets) {
        if (w)
            layout->addWidget(w);
        else
            layout->addStretch(1);
    }
    return host;
}

GlassCard* card(double padding, int spacing)
{
    auto* c = new GlassCard(12, padding);
    // With no alignment set, the layout fills the whole area it is given.
    c->contentLayout()->setAlignment(Qt::Alignment());
    // A negative spacing keeps the layout's own value; 0 is a real setting and closes the gaps.
    if (spacing >= 0)
        c->contentLayout()->setSpacing(spacing);
    c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return c;
}

void put(GlassCard* c, QWidget* content)
{
    c->contentLayout()->addWidget(content);
}

GlassCard* emptyCard(const QString& title, const QString& message, const char* symbol)
{
    auto* c = card();
    auto* state = new EmptyState(
        EmptyStateContent{EmptyStateContent::Kind::info, title, message, std::string(symbol)});
    state->setMinimumHeight(180);
    put(c, state);
    return c;
}

QWidget* column(int spacing)
{
    auto* host = new QWidget;
    // Never taller than its content: spare height stays below the page, not between cards.
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    l->setAlignment(Qt::AlignTop);
    return host;
}

// Space above and below a widget, shown and hidden with it.
QWidget* padded(QWidget* inner, int top, int bottom)
{
    auto* host = new QWidget;
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, top, 0, bottom);
    l->addWidget(inner);
    return host;
}

QString rate(std::int64_t value)
{
    return qs(formattedRate(value));
}

std::optional<NetworkThroughput> otherTraffic(const NetworkSnapshot& snapshot)
{
    const auto other = snapshot.unattributedRate();
    // A missing rate and one under 1 byte per second both give nullopt: a total of 0 is dropped, a
    // total of 1 is returned.
    if (other && other->totalBytesPerSec() >= 1)
        return other;
    return std::nullopt;
}

} // namespace varnelle::NetworkViewParts
