#pragma once

#include "features/performance/PerformanceListModel.h"

#include <QIcon>
#include <QStyledItemDelegate>

#include <map>
#include <string>

namespace varnelle {

// Where the parts of one row sit, given the row's rectangle: the pick box, the chevron, the
// figures and the row's buttons. Painting and clicking use the same places.
struct PerformanceRowLayout {
    enum class Control { none, pick, expander, quit, throttle, stop };

    static constexpr int rowHeight = 42;
    static constexpr int resultHeight = 20;

    QRectF pick, expander, icon, name, count, cpu, memory, network, quit, throttle, stop, pid,
        throttled, result;

    static PerformanceRowLayout of(const QRect& rect, const PerformanceListModel::Row& row);
    Control controlAt(const QPointF& at, const PerformanceListModel::Row& row) const;
};

// The applications' own icons by desktop entry, read when the rows arrive.
using PerformanceEntryIcons = std::map<std::string, QIcon>;

// Draws the list's rows: an application with its pick box, chevron, icon, name, process count,
// figures and Quit; a process with its pick box, name, pid, figures, Throttle and Stop; an
// application's note. Names are drawn as plain text. The result of the last action on a row
// is drawn right under it. An application's icon is the one `icons` holds for its entry (the
// symbol without one): painting never looks at the file system.
class PerformanceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PerformanceRowDelegate(const PerformanceListModel& rows, const PerformanceEntryIcons& icons,
                           QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // What the pointer's place in a row says: a control's tooltip names what it acts on, and
    // what the last action on the row came to. Outside names stay plain text.
    static QString toolTip(const PerformanceListModel::Row& row,
                           PerformanceRowLayout::Control control);
    // The word on a process's throttle button: Restore once it is throttled.
    static QString throttleWord(const RunningProcess& process);
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The view turns picks and presses the row's buttons itself.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override
    {
        return false;
    }

private:
    const PerformanceListModel& m_rows;
    const PerformanceEntryIcons& m_icons;
};

} // namespace varnelle
