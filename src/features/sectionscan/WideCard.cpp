/*
 * Builds a GlassCard and clears its content layout's alignment, letting that layout fill the space
 * it is given.
 */
#include "features/sectionscan/WideCard.h"

#include "ui/surfaces/GlassCard.h"

#include <QVBoxLayout>

namespace varnelle {

GlassCard* wideCard(double padding, QWidget* parent)
{
    auto* card = new GlassCard(12, padding, parent);
    card->contentLayout()->setAlignment(Qt::Alignment());
    return card;
}

} // namespace varnelle
