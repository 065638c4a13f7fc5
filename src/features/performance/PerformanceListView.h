#pragma once

#include "features/performance/PerformanceListModel.h"
#include "features/performance/PerformanceRowDelegate.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPointer>

#include <map>
#include <optional>
#include <string>

class QMenu;
class QScrollArea;

namespace varnelle {

class FocusRing;
class PerformanceModel;

// The performance page's list: a multiple-selection list whose selection is the page's picks.
// A click picks a row alone, Shift-click a range, Ctrl-click adds or removes one, Ctrl+A picks
// every pickable row and Escape clears the picks (both only while the list has the keyboard).
// The pick box toggles one row, the chevron opens an application. By keyboard: the arrows,
// Home, End and the pages move the current row and pick nothing; Space toggles the current
// row's pick; typing a name's first letters goes to the next row whose name starts with them;
// Right and Left open and close an application, Return or Delete asks to quit or stop the
// current row, and the menu key lists every action of the row.
// The list is as tall as its rows and scrolls with the page around it, which it asks to bring
// the current row into sight. While the pointer rests over it or the keyboard works it the rows
// hold their order, and
// rows that come or go above the row under the pointer scroll the page by as much, so that row
// stays under the pointer.
// A screen reader hears each row as a list item: a pick as its checked state, an application
// that opens as expandable and expanded or collapsed, the current row as focused only while the
// list has the keyboard.
class PerformanceListView : public QListView {
    Q_OBJECT
public:
    PerformanceListView(PerformanceModel* model, QWidget* parent = nullptr);

    PerformanceListModel* rows() const { return m_rows; }
    // Reads the page model again: rows, picks, heights, and the icons of the applications shown.
    void refresh();
    // The view's selection set from the model's picks.
    void syncSelection();
    // The row drawn under `key`, in view coordinates (for tests and the page).
    QRect rectOfKey(const std::string& key) const;
    // The same action a click on a row's control does.
    void activate(int row, PerformanceRowLayout::Control control);
    // The row's actions as a menu (the menu key, Shift+F10, a right click), each named with the
    // app or process it acts on; none for a note. The menu deletes itself once closed.
    QMenu* makeMenu(int row);
    // The row the pointer rests over; none while it is elsewhere.
    std::optional<std::string> keyUnderPointer() const;
    // Goes to the next row whose name starts with what was typed in the last moment (the same
    // letter again goes on to the next row with it), without changing the picks.
    void keyboardSearch(const QString& search) override;
    // Besides the list's own scrolling (none: it is as tall as its rows), the page around the
    // list scrolls the row into sight.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // The rows' width changed (a scroll bar came or went): titles over the columns follow.
    void rowsWidthChanged(int width);
    void quitRequested(const AppProcessGroup& group);
    void stopRequested(const RunningProcess& process);
    // Throttling this process cannot be undone here: the page asks first.
    void throttleRequested(const RunningProcess& process);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A page up or down moves by what the page shows, not by the list (all of it).
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    // Tells a reader why the row's quit, stop or throttle does nothing.
    void sayWhyNot(const PerformanceListRow& row);
    void writeSelection();
    // A click on a pickable row: alone, Ctrl toggles it, Shift picks the range from the anchor.
    void pickByClick(int row, Qt::KeyboardModifiers modifiers);
    void showMenu(int row, const QPoint& globalAt);
    void returnToRow(const std::string& key);
    void readEntryIcons();
    // The scrolling page around the list, if any.
    QScrollArea* page() const;
    // Where the row keyed `key` is in the page's viewport (or in the list, without a page).
    std::optional<int> rowTop(const std::string& key) const;
    void scrollPageBy(int delta);
    void announceCurrentFocus();
    void holdRows();
    void takePendingPageScroll();
    // Tells a screen reader which rows' picks and open states changed since `before`.
    void announceRowStates(const std::vector<PerformanceListModel::Row>& before);

    QPointer<PerformanceModel> m_model;
    PerformanceListModel* m_rows;
    PerformanceEntryIcons m_entryIcons;
    FocusRing* m_ring;
    bool m_syncing = false;
    // The row a Shift-click's range starts from, by what it shows.
    std::optional<std::string> m_anchorKey;
    // The last selection command replaced the picks (a plain click, a range): picks the list
    // does not show go too. A Ctrl-click keeps them.
    mutable bool m_commandClears = false;
    // Where the pointer rests over the list, in screen coordinates; none once it left.
    std::optional<QPoint> m_pointer;
    // What was typed for the type-ahead, and when the last key came.
    QString m_typed;
    QElapsedTimer m_typedAt;
    // A scroll of the page that keeps a row under the pointer, waiting for the page to grow
    // enough to take it.
    std::optional<int> m_pendingPageScroll;
};

} // namespace varnelle
