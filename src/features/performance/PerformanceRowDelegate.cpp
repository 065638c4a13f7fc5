/*
 * Lays out, hit-tests and paints the rows of the performance list: applications, processes and
 * notes. PerformanceRowLayout::of turns a row's rectangle and data into boxes; paint draws into
 * those boxes and controlAt tests a point against them, so a tooltip matches what is drawn under
 * the pointer. Nothing is cached: the layout is worked out again for each paint and each tooltip.
 * A button box left empty means the row has no such button, which both paint and controlAt
 * respect. sizeHint must agree with the layout on the extra height a result line takes.
 */
#include "features/performance/PerformanceRowDelegate.h"

#include "core/process/ProcessPriority.h"
#include "features/performance/PerformanceRows.h"
#include "features/performance/PerformanceText.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace varnelle {

using namespace PerformanceText;
using Row = PerformanceListModel::Row;
using Control = PerformanceRowLayout::Control;

namespace {

constexpr double pickSize = 16;
// Stop and Throttle sit side by side with a gap of 4, so they need 60 + 4 + 76 = 140 of the
// actions column. Labels are elided to the button width less 8, so a longer word needs a wider
// button here.
constexpr double stopWidth = 60;
constexpr double throttleWidth = 76;
constexpr double buttonHeight = 28;
constexpr double minimumNameWidth = 128;

// Used both to measure the count column and to draw it, so the measured width fits the drawn text.
QString countText(const AppProcessGroup& group)
{
    return QString::number(group.totalProcessCount) + (group.totalProcessCount == 1
                                                           ? QStringLiteral(" process")
                                                           : QStringLiteral(" processes"));
}

// The role is added only to a process listed under its application, and only when it says
// something: `other` adds nothing.
QString processTitle(const Row& row)
{
    QString title = qs(row.process.name);
    if (row.indented && row.process.role != ProcessRole::other)
        title += QStringLiteral(" · ") + qs(std::string(label(row.process.role)));
    return title;
}

// The width is held at 0 or more, since a very narrow box less its padding can come out negative.
QString elided(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// A secondary button has a surface and a border at all times; the other kind is bare text that
// gets a soft fill under the pointer. A disabled button ignores hovering and turns its text faint.
// The painter's font and pen are left changed, so callers set their own before drawing more text.
void paintButton(QPainter& p, const QRectF& box, const QString& text, bool secondary, bool enabled,
                 bool hovered, const ThemeColors& c)
{
    const double radius = 8;
    if (secondary) {
        p.fillPath(PaintKit::continuousRoundedRect(box, radius),
                   hovered && enabled ? c.surfaceHover : c.surface);
        PaintKit::strokeInside(p, box, radius, 1, hovered && enabled ? c.borderStrong : c.border);
    } else if (hovered && enabled) {
        p.fillPath(PaintKit::continuousRoundedRect(box, radius),
                   PaintKit::withOpacity(c.accentSoft, 0.5));
    }
    p.setFont(AppFont::subhead());
    p.setPen(!enabled ? c.faint : secondary ? c.fg : c.accentText);
    p.drawText(box, Qt::AlignCenter, elided(text, AppFont::subhead(), box.width() - 8));
}

} // namespace

// --- Layout -----------------------------------------------------------------------------

PerformanceRowLayout PerformanceRowLayout::of(const QRect& rect, const Row& row)
{
    // Boxes not assigned below stay null, which later reads as "not there".
    PerformanceRowLayout l;
    const QRectF r = QRectF(rect).adjusted(4, 1, -4, -1);
    // The band keeps the height of a plain row even when the rectangle is taller for a result
    // line, so the controls do not shift when a result appears.
    const QRectF band(r.left(), r.top(), r.width(), rowHeight - 2);
    const double cy = band.center().y();
    // Takes a column off the right end and moves `right` past it plus a gap of 10. With `right` at
    // 500 and a width of 80, the box spans 420 to 500 and `right` becomes 410. The order of calls
    // is therefore the order of columns from right to left.
    const auto column = [&](double& right, double width) {
        const QRectF box(right - width, band.top(), width, band.height());
        right -= width + 10;
        return box;
    };
    double x = band.left() + 4;
    double right = band.right() - 4;
    if (row.kind == Row::Kind::note) {
        l.name = QRectF(x + 28, band.top(), right - x - 28, band.height());
        return l;
    }
    if (row.kind == Row::Kind::process && row.indented)
        x += 48;
    // The pick box is placed in every row, pickable or not, so names line up; selectionID decides
    // whether it responds.
    l.pick = QRectF(x, cy - pickSize / 2, pickSize, pickSize);
    x += pickSize + 8;
    if (row.kind == Row::Kind::app) {
        l.expander = QRectF(x - 2, band.top() + 4, 24, band.height() - 8);
        x += 24;
        l.icon = QRectF(x, cy - 9, 18, 18);
        x += 18 + 10;
        // The column is taken even when it will hold no button, so processor and memory figures
        // stay aligned between rows.
        const QRectF actions = column(right, actionsWidth);
        // This application offers no way to end itself: its column stays empty.
        if (!row.thisApplication)
            l.quit =
                QRectF(actions.right() - quitWidth, cy - buttonHeight / 2, quitWidth, buttonHeight);
    } else {
        const QRectF actions = column(right, actionsWidth);
        if (!row.thisApplication) {
            l.stop =
                QRectF(actions.right() - stopWidth, cy - buttonHeight / 2, stopWidth, buttonHeight);
            l.throttle = QRectF(l.stop.left() - 4 - throttleWidth, l.stop.top(), throttleWidth,
                                buttonHeight);
        }
    }
    // Room depends on networkColumn, not on whether this row has a figure; a row without one
    // leaves the space blank and keeps the columns in line.
    if (row.networkColumn)
        l.network = column(right, networkWidth);
    l.memory = column(right, memoryWidth);
    l.cpu = column(right, cpuWidth);
    // Widths measured here must use the same font as the drawing of the count, pid and "Throttled"
    // texts. The extra 1 leaves a little slack for rounding. The 11 for "Throttled" is that 1 plus
    // the gap of 10 that column() adds between it and the pid.
    const QFontMetricsF caption(AppFont::caption());
    const double countWidth =
        row.kind == Row::Kind::app
            ? caption.horizontalAdvance(countText(row.group)) + 1
            : caption.horizontalAdvance(QStringLiteral("pid ") + QString::number(row.process.pid)) +
                  1 +
                  (row.process.priority == ProcessPriority::low
                       ? caption.horizontalAdvance(QStringLiteral("Throttled")) + 11
                       : 0);
    // In a narrow window the process count (or the pid) goes under the name, which keeps room
    // for itself.
    if (right - countWidth - 10 - x < minimumNameWidth) {
        // The test above computes the name width that one line would leave. With x at 100, `right`
        // at 320 and a count 90 wide, 320 - 90 - 10 - 100 = 120 is under 128, so the text goes
        // below; with `right` at 330 it is 130 and stays beside the name.
        l.name = QRectF(x, band.top() + 3, std::max(0.0, right - x), 20);
        const QRectF second(x, band.top() + 22, std::max(0.0, right - x), 16);
        if (row.kind == Row::Kind::app) {
            l.count = second;
        } else {
            const double pidWidth = caption.horizontalAdvance(QStringLiteral("pid ") +
                                                              QString::number(row.process.pid)) +
                                    1;
            l.pid = QRectF(second.left(), second.top(), pidWidth, second.height());
            if (row.process.priority == ProcessPriority::low)
                l.throttled = QRectF(l.pid.right() + 10, second.top(),
                                     caption.horizontalAdvance(QStringLiteral("Throttled")) + 1,
                                     second.height());
        }
    } else {
        if (row.kind == Row::Kind::app) {
            l.count = column(right, countWidth);
        } else {
            // Taken from the right, so the pid ends up rightmost with "Throttled" to its left; in
            // the two-line form above the order is reversed.
            l.pid = column(right, caption.horizontalAdvance(QStringLiteral("pid ") +
                                                            QString::number(row.process.pid)) +
                                      1);
            if (row.process.priority == ProcessPriority::low)
                l.throttled =
                    column(right, caption.horizontalAdvance(QStringLiteral("Throttled")) + 1);
        }
        // The name comes last because it gets whatever the fixed columns leave, down to nothing.
        l.name = QRectF(x, band.top(), std::max(0.0, right - x), band.height());
    }
    // Starts under the name and lies in the extra height that sizeHint adds for a row with a
    // result.
    if (row.result)
        l.result = QRectF(x, band.bottom(), r.right() - 4 - x, resultHeight);
    return l;
}

// Says which control lies under a point, not whether it can act: a disabled button is still
// reported, which lets the tooltip give the reason. A button the layout left out has a null box,
// and a null QRectF contains no point. The point must be in the same coordinates as the rectangle
// given to of().
Control PerformanceRowLayout::controlAt(const QPointF& at, const Row& row) const
{
    if (row.kind == Row::Kind::note)
        return Control::none;
    // The pick box takes a little room around it: a small target is easy to miss.
    if (row.selectionID && pick.adjusted(-6, -8, 6, 8).contains(at))
        return Control::pick;
    // The widened pick box reaches 22 from its left edge, exactly where the expander begins, so
    // the two only share an edge, and there the pick box wins.
    if (row.kind == Row::Kind::app) {
        if (!row.group.processes.empty() && expander.contains(at))
            return Control::expander;
        if (quit.contains(at))
            return Control::quit;
        return Control::none;
    }
    if (throttle.contains(at))
        return Control::throttle;
    if (stop.contains(at))
        return Control::stop;
    return Control::none;
}

// --- Delegate ---------------------------------------------------------------------------

QString PerformanceRowDelegate::throttleWord(const RunningProcess& process)
{
    return process.priority == ProcessPriority::low ? QStringLiteral("Restore")
                                                    : QStringLiteral("Throttle");
}

PerformanceRowDelegate::PerformanceRowDelegate(const PerformanceListModel& rows,
                                               const PerformanceEntryIcons& icons, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_icons(icons)
{
}

// Builds the text for one control. For Quit, Throttle and Stop, a reason from whyNotEnded replaces
// the usual wording. Where no control has a tip, the row's result is used, which shows in full a
// line that paint may have elided.
QString PerformanceRowDelegate::toolTip(const Row& row, Control control)
{
    const QString name = row.kind == Row::Kind::app ? qs(row.group.appName) : qs(row.process.name);
    QString tip;
    switch (control) {
    case Control::none:
        break;
    case Control::pick:
        tip = (row.picked ? QStringLiteral("Unpick ") : QStringLiteral("Pick ")) + name;
        break;
    case Control::expander:
        tip = (row.expanded ? QStringLiteral("Hide the processes of ")
                            : QStringLiteral("Show the processes of ")) +
              name;
        break;
    case Control::quit:
        tip = QStringLiteral("Quit ") + name;
        break;
    case Control::throttle:
        // Low priority means the button restores, otherwise it throttles. With throttleIsFinal
        // set, the first case explains why restoring is not on offer and the second warns before
        // the step is taken.
        if (row.process.priority == ProcessPriority::low)
            tip = row.throttleIsFinal
                      ? QStringLiteral("Only an administrator can restore ") + name +
                            QStringLiteral(" to normal priority; it stays throttled until it is "
                                           "started again")
                      : QStringLiteral("Restore ") + name + QStringLiteral(" to normal priority");
        else
            tip = QStringLiteral("Throttle ") + name +
                  QStringLiteral(" — it keeps running but yields CPU to everything else") +
                  (row.throttleIsFinal ? QStringLiteral(". Only an administrator can undo it")
                                       : QString());
        break;
    case Control::stop:
        tip = QStringLiteral("Stop ") + name;
        break;
    }
    // Over an action that cannot act, the reason it does nothing.
    if (control == Control::quit || control == Control::throttle || control == Control::stop)
        if (const auto why = row.whyNotEnded())
            tip = qs(*why);
    if (tip.isEmpty() && row.result)
        tip = qs(*row.result);
    // QToolTip treats a string that looks like rich text as markup, so the tip, which may hold a
    // process name, goes through literalRichText first. An empty tip stays empty because helpEvent
    // hides the tooltip on that.
    return tip.isEmpty() ? QString() : literalRichText(tip);
}

bool PerformanceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The index's row number is used directly on m_rows, so the view must show that model in its
    // own order, without a sorting proxy between.
    const auto* row = m_rows.row(index.row());
    if (!row || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto control = PerformanceRowLayout::of(option.rect, *row).controlAt(event->pos(), *row);
    const QString tip = toolTip(*row, control);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view->viewport());
    // The event counts as handled even without a tip, so the base class does not show one of its
    // own.
    return true;
}

QSize PerformanceRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const auto* row = m_rows.row(index.row());
    const int height = PerformanceRowLayout::rowHeight +
                       (row && row->result ? PerformanceRowLayout::resultHeight : 0);
    // The viewport's width makes the row span the list, which the columns rely on as they are
    // placed from the right edge.
    return {view ? view->viewport()->width() : option.rect.width(), height};
}

void PerformanceRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const auto* row = m_rows.row(index.row());
    if (!row)
        return;
    const auto& c = themeColors(option.widget);
    const auto l = PerformanceRowLayout::of(option.rect, *row);
    const QRectF whole = QRectF(option.rect).adjusted(2, 1, -2, -1);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The pointer is read at paint time, so hover effects change only when the row is repainted.
    // Away from the view it becomes (-1, -1), left of a row that starts at 0 or beyond.
    const QPointF pointer = view && view->underMouse()
                                ? QPointF(view->viewport()->mapFromGlobal(QCursor::pos()))
                                : QPointF(-1, -1);
    const bool hoveredRow = whole.contains(pointer);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (row->picked)
        p->fillPath(PaintKit::continuousRoundedRect(whole, 8), c.accentSoft);
    else if (hoveredRow && row->kind != Row::Kind::note)
        p->fillPath(PaintKit::continuousRoundedRect(whole, 8), c.surfaceHover);
    // The ring needs both the item's focus and the view's own property, so focus alone does not
    // draw it.
    if (option.state.testFlag(QStyle::State_HasFocus) && view &&
        view->property("varnelleKeyboardFocus").toBool())
        PaintKit::drawFocusRing(*p, whole, 8, c.accentText);

    if (row->kind == Row::Kind::note) {
        p->setFont(AppFont::caption());
        p->setPen(c.faint);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(qs(row->group.note.value_or("")), AppFont::caption(), l.name.width()));
        p->restore();
        return;
    }

    // The pick box: filled and ticked when picked, faint when the row cannot be picked.
    p->setOpacity(row->selectionID ? 1.0 : 0.35);
    if (row->picked) {
        p->fillPath(PaintKit::continuousRoundedRect(l.pick, 4), c.accent);
        QPen tick(c.onAccent, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p->setPen(tick);
        const QRectF b = l.pick;
        // In a box 16 wide with its corner at 0, the tick runs from (4, 8) down to (7, 12) and up
        // to (12, 4).
        p->drawPolyline(
            QPolygonF({QPointF(b.left() + 4, b.center().y()), QPointF(b.left() + 7, b.bottom() - 4),
                       QPointF(b.right() - 4, b.top() + 4)}));
    } else {
        p->fillPath(PaintKit::continuousRoundedRect(l.pick, 4), c.surface);
        PaintKit::strokeInside(*p, l.pick, 4, 1.2, c.borderStrong);
    }
    // Without this reset the whole of an unpickable row would be drawn faint, not just its box.
    p->setOpacity(1);

    // Governs Quit and Stop; Throttle asks canThrottle instead, so the two process buttons can
    // differ.
    const bool enabled = row->canEnd();
    if (row->kind == Row::Kind::app) {
        const auto& g = row->group;
        if (!g.processes.empty()) {
            p->setFont(AppFont::body());
            p->setPen(l.expander.contains(pointer) ? c.fg : c.muted);
            p->drawText(l.expander, Qt::AlignCenter,
                        row->expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
        }
        QIcon icon;
        if (g.appBundlePath)
            if (const auto found = m_icons.find(*g.appBundlePath); found != m_icons.end())
                icon = found->second;
        // The symbol stands in whenever there is no bundle path, no entry in m_icons for it, or an
        // icon that is null.
        if (!icon.isNull())
            icon.paint(p, l.icon.toRect());
        else
            SymbolCatalog::paint(*p, l.icon.adjusted(1.5, 1.5, -1.5, -1.5), g.iconSymbol,
                                 c.accentText);
        p->setFont(AppFont::body());
        p->setPen(c.fg);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(qs(g.appName), AppFont::body(), l.name.width()));
        p->setFont(AppFont::caption());
        p->setPen(c.muted);
        p->drawText(l.count, Qt::AlignLeft | Qt::AlignVCenter, countText(g));
        p->setFont(AppFont::mono());
        p->setPen(c.fg);
        p->drawText(l.cpu, Qt::AlignLeft | Qt::AlignVCenter, cpuText(g.cpuPercent, row->cores));
        p->drawText(l.memory, Qt::AlignLeft | Qt::AlignVCenter, bytes(g.memoryBytes));
        if (row->network) {
            p->setPen(c.muted);
            p->drawText(l.network, Qt::AlignLeft | Qt::AlignVCenter, qs(*row->network));
        }
        if (!l.quit.isEmpty())
            paintButton(*p, l.quit,
                        row->ending ? QStringLiteral("Quitting…") : QStringLiteral("Quit"), true,
                        enabled, l.quit.contains(pointer), c);
    } else {
        const auto& proc = row->process;
        p->setFont(AppFont::body());
        p->setPen(c.fg);
        p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                    elided(processTitle(*row), AppFont::body(), l.name.width()));
        p->setFont(AppFont::caption());
        if (!l.throttled.isEmpty()) {
            p->setPen(c.warn);
            p->drawText(l.throttled, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Throttled"));
        }
        // Set again because "Throttled" may have switched the pen to the warning colour; the
        // figures below keep this muted pen, unlike those of an application.
        p->setPen(c.muted);
        p->drawText(l.pid, Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("pid ") + QString::number(proc.pid));
        p->setFont(AppFont::mono());
        p->drawText(l.cpu, Qt::AlignLeft | Qt::AlignVCenter, cpuText(proc.cpuPercent, row->cores));
        p->drawText(l.memory, Qt::AlignLeft | Qt::AlignVCenter, bytes(proc.memoryBytes));
        // The layout sets the Stop and Throttle boxes together, so one test covers both.
        if (!l.stop.isEmpty()) {
            paintButton(*p, l.throttle, throttleWord(proc), false, row->canThrottle(),
                        l.throttle.contains(pointer), c);
            paintButton(*p, l.stop,
                        row->ending ? QStringLiteral("Stopping…") : QStringLiteral("Stop"), false,
                        enabled, l.stop.contains(pointer), c);
        }
    }
    if (row->result) {
        // What the last action on this row came to, right where it was asked for.
        p->setFont(AppFont::caption());
        p->setPen(c.fg);
        p->drawText(l.result, Qt::AlignLeft | Qt::AlignTop,
                    elided(qs(*row->result), AppFont::caption(), l.result.width()));
    }
    // The half-pixel offset centres the 1-wide line on a pixel row: for a row from 0 to 40,
    // `whole` ends at 39 and the line at 39.5 fills 39 to 40. Notes have returned by now and get
    // no line.
    p->setPen(QPen(PaintKit::withOpacity(c.border, 0.5), 1));
    p->drawLine(QPointF(whole.left() + 8, whole.bottom() + 0.5),
                QPointF(whole.right() - 8, whole.bottom() + 0.5));
    p->restore();
}

} // namespace varnelle
