#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace varnelle {

class FocusRing;
class ScanItemListModel;
class ScanSectionPageModel;

// The advanced layer's list of found items. A click on a row's switch, with Shift extending
// from the last clicked item; Space or Return turns the current row's switch the same way. The
// current row is drawn with the focus ring while the keyboard is in the list.
class ScanItemListView : public QListView {
public:
    explicit ScanItemListView(QWidget* parent);
    std::function<void(int row, Qt::KeyboardModifiers, QPoint)> onClick;
    bool showsCurrentRow() const;
    // Where a key turns a row: nowhere near a running application's quit control.
    static constexpr QPoint keyPoint{-1, -1};

    // Shows at most `rows` rows before it scrolls, as tall as those rows are at the list's
    // width: a row whose description wraps is taller.
    void setVisibleRows(int rows);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void fitHeight();

    FocusRing* m_ring;
    int m_visibleRows = 12;
};

// Paints the advanced list's rows: a category's header with its size and its select-all
// link, and an item's kind symbol, name, second line, size and switch. Names are drawn as
// plain text.
class ScanItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A row's height when its second line fits on one line; a description that does not wraps
    // under the name and makes its row taller.
    static constexpr int rowHeight = 46;
    // The widths of the rows' trailing columns: the switch, the size and, for a running
    // application, its quit control.
    static constexpr double switchColumn = 64;
    static constexpr double sizeColumn = 96;
    static constexpr double runningColumn = 170;
    // The width of a group's title and sentence in a row of `rowWidth`.
    static double groupTextWidth(double rowWidth);

    ScanItemDelegate(const ScanItemListModel& rows, const ScanSectionPageModel& page,
                     QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The list itself turns rows (click, Space, Return, a screen reader's toggle); the
    // delegate's own check-box handling would toggle a second time.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override
    {
        return false;
    }

    // Where a running application's row shows its quit control, in the row's rectangle.
    static QRectF runningControlRect(const QRect& row);
    // Where a category header shows its "Select all" / "Select none" link.
    static QRectF selectLinkRect(const QRect& row);
    // The width an item row's name and second line get in a row `rowWidth` wide.
    static double textWidth(double rowWidth, bool running);
    // The height of an item row whose second line is `second` at that width.
    static int itemHeight(const QString& second, bool wraps, double textWidth);

private:
    const ScanItemListModel& m_rows;
    const ScanSectionPageModel& m_page;
};

} // namespace varnelle
