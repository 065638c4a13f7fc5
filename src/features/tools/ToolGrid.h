#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace varnelle {

// The tool cards in four equal columns, 12 points apart, or in fewer where the page is too
// narrow for four cards to keep their titles on one line.
class ToolGrid : public QWidget {
public:
    ToolGrid(std::vector<QWidget*> cards, QWidget* parent);

    static int columnsFor(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int maxColumns = 4;
    static constexpr int spacing = 12;
    static constexpr int leastCardWidth = 200;

    void place(int columns);

    std::vector<QWidget*> m_cards;
    QGridLayout* m_grid;
    int m_columns = 0;
};

} // namespace varnelle
