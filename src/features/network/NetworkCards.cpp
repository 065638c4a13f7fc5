/*
 * Makes the page's building blocks, with size policies that let them fill the width while their
 * height follows their content; emptyCard is put together from card and put.
 */
#include "features/network/NetworkCards.h"

#include "ui/controls/EmptyState.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/GlassCard.h"

#include <QVBoxLayout>

namespace varnelle::NetworkCards {

GlassCard* card(double padding, int spacing)
{
    auto* c = new GlassCard(12, padding);
    // An empty alignment lets the content stretch over the full width instead of sitting at one
    // edge.
    c->contentLayout()->setAlignment(Qt::Alignment());
    // A negative spacing, the default, keeps the layout's own; zero is a real value and packs the
    // content tightly.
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

QWidget* stack(int spacing)
{
    auto* host = Layouting::Column{}.spacing(spacing).align(Qt::AlignTop).emerge();
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return host;
}

ThemedText* wideText(const QString& value, const QFont& font, ThemedText::ColorRole role)
{
    auto* t = new ThemedText(value, font, std::move(role));
    // Ignored drops the text's own preferred width, so a long line wraps instead of widening the
    // card.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return t;
}

} // namespace varnelle::NetworkCards
