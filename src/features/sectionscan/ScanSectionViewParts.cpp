/*
 * Supplies the page's building blocks: text conversions, theme colour roles, and widgets and
 * layouts created with new and tied to a Qt parent.
 */
#include "features/sectionscan/ScanSectionViewParts.h"

#include "core/text/ByteCountFormatting.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/theme/ThemeColors.h"

#include <QVBoxLayout>

namespace varnelle::ScanSectionViewParts {

QString q(std::string_view s)
{
    // The size is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString bytesText(std::int64_t bytes)
{
    return QString::fromStdString(formattedBytes(bytes));
}

ThemedText::ColorRole fg()
{
    // The colour is read from whichever ThemeColors the caller passes, so none is fixed here.
    return [](const ThemeColors& c) { return c.fg; };
}
ThemedText::ColorRole muted()
{
    return [](const ThemeColors& c) { return c.muted; };
}

ThemedText* text(const QString& words, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap, Qt::Alignment alignment)
{
    return new ThemedText(words, font, std::move(color), parent, wrap, alignment);
}

GlassCard* wideCard(double padding, QWidget* parent)
{
    auto* card = new GlassCard(12, padding, parent);
    // With no alignment flag, the layout fills its whole rectangle instead of shrinking to its
    // size hint.
    card->contentLayout()->setAlignment(Qt::Alignment());
    return card;
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    // This installs the layout on the widget, which must not already have one.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace varnelle::ScanSectionViewParts
