/*
 * Lays out cards in a grid and places them again when a resize changes how many columns fit.
 */
#include "features/tools/ToolGrid.h"

#include "ui/theme/AppFont.h"

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

ToolGrid::ToolGrid(std::vector<QWidget*> cards, QWidget* parent)
    : QWidget(parent), m_cards(std::move(cards)), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(spacing);
    for (QWidget* card : m_cards)
        card->setParent(this);
    place(maxColumns);
}

int ToolGrid::columnsFor(int width)
{
    const int least = static_cast<int>(std::lround(leastCardWidth * AppFont::textScale()));
    // n cards need n - 1 gaps, so one spacing is added to the width before dividing. At text scale
    // 1, 624 gives 636 / 212 = 3 columns and 623 gives 2.
    return std::clamp((width + spacing) / (least + spacing), 1, maxColumns);
}

void ToolGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(columnsFor(width()));
}

void ToolGrid::place(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget* card : m_cards)
        m_grid->removeWidget(card);
    // Columns no longer used must lose their stretch, or they would keep taking width while empty.
    for (int col = 0; col < maxColumns; ++col)
        m_grid->setColumnStretch(col, col < columns ? 1 : 0);
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
}

} // namespace varnelle
