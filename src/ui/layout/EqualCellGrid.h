#pragma once

#include <QWidget>

#include <vector>

namespace varnelle {

// Cells of one height in equal columns of at least `minColumnWidth`, `gap` apart both ways, in
// order. The cells share the whole width: never more columns than cells, and rows as even as
// the columns allow (seven cells that fit six to a row go four and three, not six and one). Its
// size hints ask for `preferredColumns` columns and, at the least, one; without cells it takes
// no space at all.
class EqualCellGrid : public QWidget {
    Q_OBJECT
public:
    EqualCellGrid(double minColumnWidth, double gap, int preferredColumns,
                  QWidget* parent = nullptr);

    // How many columns of at least `minColumnWidth` fit `width`.
    static int columnsFor(double width, double minColumnWidth, double gap);
    // The columns `cells` cells take in `width`: no more than fit, nor than the cells fill.
    static int columnsFor(double width, double minColumnWidth, double gap, std::size_t cells);
    // The columns the grid's cells take at its current width.
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The cells, already children of the grid, in reading order.
    void setCells(std::vector<QWidget*> cells);
    // A column narrower than this is not made while a wider one could hold the cells.
    void setMinColumnWidth(double width);
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    double m_minColumnWidth;
    double m_leastColumnWidth;
    double m_gap;
    int m_preferredColumns;
    std::vector<QWidget*> m_cells;
};

} // namespace varnelle
