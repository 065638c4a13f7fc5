#pragma once

#include <QWidget>

#include <vector>

namespace varnelle {

// Cells of one height in as many equal columns of at least `minColumnWidth` as the width allows,
// `gap` apart both ways, in order. Its size hints ask for `preferredColumns` columns and, at the
// least, one; without cells it takes no space at all.
class EqualCellGrid : public QWidget {
    Q_OBJECT
public:
    EqualCellGrid(double minColumnWidth, double gap, int preferredColumns,
                  QWidget* parent = nullptr);

    static int columnsFor(double width, double minColumnWidth, double gap);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The cells, already children of the grid, in reading order.
    void setCells(std::vector<QWidget*> cells);
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    double m_minColumnWidth;
    double m_gap;
    int m_preferredColumns;
    std::vector<QWidget*> m_cells;
};

} // namespace varnelle
