/*
 * Lays its cells out in equal columns, choosing the column count from the width, the least column
 * width and the number of cells. The height hints and place() share that calculation, so the
 * height asked for matches the rows laid out at that width. Row height comes from the first cell's
 * size hint alone, so the cells are expected to want the same height.
 */
#include "ui/layout/EqualCellGrid.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace varnelle {

EqualCellGrid::EqualCellGrid(double minColumnWidth, double gap, int preferredColumns,
                             QWidget* parent)
    : QWidget(parent), m_minColumnWidth(minColumnWidth), m_leastColumnWidth(minColumnWidth),
      m_gap(gap), m_preferredColumns(std::max(1, preferredColumns))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Each column is counted with a gap, and the width gets one extra gap because the last column has
// none after it: width 320, least 100 and gap 10 give 330 / 110 = 3. A width too small for one
// column still answers 1, so callers can divide by it.
int EqualCellGrid::columnsFor(double width, double minColumnWidth, double gap)
{
    return std::max(1, static_cast<int>(std::floor((width + gap) / (minColumnWidth + gap))));
}

int EqualCellGrid::columnsFor(double width, double minColumnWidth, double gap, std::size_t cells)
{
    if (cells == 0)
        return 1;
    const auto n = static_cast<int>(cells);
    const int fit = std::min(columnsFor(width, minColumnWidth, gap), n);
    // Both divisions round up. Seven cells where six fit need 2 rows, and 7 cells over 2 rows take
    // 4 columns.
    const int rows = (n + fit - 1) / fit;
    return (n + rows - 1) / rows;
}

int EqualCellGrid::columns() const
{
    return columnsFor(width(), m_minColumnWidth, m_gap, m_cells.size());
}

void EqualCellGrid::setMinColumnWidth(double width)
{
    if (width == m_minColumnWidth)
        return;
    m_minColumnWidth = width;
    // The height may change for the layout around the grid, while a new column count at the same
    // width brings no resize, so the cells are also placed here.
    updateGeometry();
    place();
}

void EqualCellGrid::setCells(std::vector<QWidget*> cells)
{
    m_cells = std::move(cells);
    updateGeometry();
}

int EqualCellGrid::heightForWidth(int width) const
{
    if (m_cells.empty())
        return 0;
    const int columns = columnsFor(width, m_minColumnWidth, m_gap, m_cells.size());
    const int rows = static_cast<int>((m_cells.size() + columns - 1) / columns);
    const int cellH = m_cells.front()->sizeHint().height();
    return rows * cellH + (rows - 1) * static_cast<int>(m_gap);
}

QSize EqualCellGrid::sizeHint() const
{
    if (m_cells.empty())
        return {0, 0};
    const int w =
        static_cast<int>(m_preferredColumns * m_minColumnWidth + (m_preferredColumns - 1) * m_gap);
    return {w, heightForWidth(w)};
}

QSize EqualCellGrid::minimumSizeHint() const
{
    if (m_cells.empty())
        return {0, 0};
    // Narrower than a widened column still lays out: one column of what there is.
    const int w = static_cast<int>(m_leastColumnWidth);
    return {w, heightForWidth(w)};
}

void EqualCellGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void EqualCellGrid::place()
{
    if (m_cells.empty())
        return;
    const int columns = this->columns();
    // What the gaps leave is shared equally: 320 wide with 3 columns and gaps of 10 gives columns
    // of 100.
    const double columnWidth = (width() - (columns - 1) * m_gap) / columns;
    const int cellH = m_cells.front()->sizeHint().height();
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        m_cells[i]->setGeometry(
            QRectF(column * (columnWidth + m_gap), row * (cellH + m_gap), columnWidth, cellH)
                .toAlignedRect());
    }
}

} // namespace varnelle
