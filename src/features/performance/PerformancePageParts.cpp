/*
 * Creates small labels and containers for the page's layers and adjusts widgets that already
 * exist, keeping no state between calls. What it creates is handed to the given parent, which then
 * deletes it under Qt's ownership rules.
 */
#include "features/performance/PerformancePageParts.h"

#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/theme/ThemeColors.h"

#include <QVBoxLayout>

namespace varnelle::PerformancePageParts {

ThemedText* text(const QString& value, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap)
{
    return new ThemedText(value, font, std::move(color), parent, wrap);
}

void addFullWidth(GlassCard* card, QWidget* widget)
{
    card->contentLayout()->addWidget(widget);
}

QWidget* holder(QWidget* parent, QVBoxLayout*& layout, int spacing)
{
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

bool setShown(QWidget* widget, bool shown)
{
    // isVisibleTo leaves out whether the parent itself is on screen. On a page still hidden,
    // isVisible would be false for the children and each call would report a change.
    if (widget->isVisibleTo(widget->parentWidget()) == shown)
        return false;
    widget->setVisible(shown);
    return true;
}

ThemedText* eyebrow(const QString& label, QWidget* parent)
{
    return new ThemedText(
        Eyebrow::text(label), Eyebrow::font(),
        [](const ThemeColors& c) { return Eyebrow::color(c); }, parent,
        ThemedText::Wrap::singleLine);
}

} // namespace varnelle::PerformancePageParts
