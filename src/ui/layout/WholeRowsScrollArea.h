#pragma once

#include <QScrollArea>

#include <utility>
#include <vector>

namespace varnelle {

// A vertical scroll area whose first view ends between the lines of what it shows, never
// through a word, a button or a row: while its content fits, it shows it all; once it doesn't,
// the view ends above the first thing its bottom edge would cut (a picture or a list taller
// than a third of the view is cut as it must be, and so is a piece whose row lies beside
// lines of another column the view shows whole), and its scroll bar says that more lies
// below.
class WholeRowsScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit WholeRowsScrollArea(QWidget* parent = nullptr);

    // Where the view ends, from the content's top, in an area `available` high showing content
    // `contentHeight` high whose shown pieces span `pieces` (top and bottom, from the content's
    // top): `available` when everything fits or nothing is cut there; else the top of a piece
    // no taller than a third of `available` that its edge would cut, taken again while that one
    // cuts another, as long as the view keeps a third of `available` and hides no two pieces
    // it showed whole that stand one above the other (a column beside the cut one).
    static int viewEnd(int available, int contentHeight,
                       const std::vector<std::pair<int, int>>& pieces);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitView();
    bool m_fitting = false;
    // Everything shows: the view has nothing to scroll to, whatever margin lies under the
    // content, so neither the wheel nor a key moves it.
    bool m_fits = false;
    int m_bottomMargin = 0;
};

} // namespace varnelle
