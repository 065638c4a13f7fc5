#pragma once

#include "ui/text/KeptTextLayout.h"

#include <QListView>
#include <QRegion>
#include <QStyledItemDelegate>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

namespace varnelle {

class FocusRing;
class NetworkAppListModel;
class NetworkProcessListModel;
struct ThemeColors;

// A list of the network page drawn by a delegate: it is as tall as its rows (the page
// scrolls, not the list), shows the keyboard's current row with a ring, and hands clicks and
// keys to its owner with the row they concern. Space picks, Return opens, Delete stops,
// Ctrl+A picks every app shown and Escape clears the picks, as the owner decides.
class NetworkListView : public QListView {
    Q_OBJECT
public:
    // Where a key acts: nowhere near a row's own controls.
    static constexpr QPoint keyPoint{-1, -1};

    explicit NetworkListView(QWidget* parent = nullptr);

    std::function<void(int row, Qt::KeyboardModifiers, QPoint at)> onClick;
    // A key the list does not handle itself; true when it was used.
    std::function<bool(int row, int key, Qt::KeyboardModifiers)> onKey;
    // The part of a row drawn in `rect` (viewport coordinates) that shows something other than
    // it did when last drawn. Without it a changed row is drawn again whole.
    std::function<QRegion(int row, const QRect& rect)> changedArea;

    bool showsCurrentRow() const;
    // The tooltip a pointer at `at` (viewport coordinates) gets, as rich text that shows
    // outside names exactly as they are; empty where there is none.
    QString toolTipAt(QPoint at) const;
    // While a stop runs its row shows a spinner, which needs the list drawn again.
    void setAnimating(bool animating);
    void setModel(QAbstractItemModel* model) override;
    // Fits the list's height to its rows. Only rows that came, went, moved or changed since the
    // last fit are measured again; a refresh that changed no row measures none.
    void fitToRows();
    // Why the list's stops do nothing in this run, said as the list's description; none clears
    // it.
    void setRefusal(const std::optional<std::string>& refusal);
    int rowTop(int row) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A row whose content changed is drawn again (only its changed area, given changedArea),
    // not every row laid out again: fitToRows places the rows again when a height changed.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void changeEvent(QEvent* event) override;

private:
    FocusRing* m_ring;
    QTimer* m_spin;
    std::optional<std::vector<int>> m_rowHeights; // as last fitted
    // Since the last fit: rows came, went or moved (or the fonts changed), so every row is
    // measured again; else the rows whose contents changed.
    bool m_measureAll = true;
    std::vector<int> m_changedRows;
    std::vector<QMetaObject::Connection> m_modelWatch;
};

// The By App list's rows: an app (pick box, disclosure, icon, name over its top process and
// rate, bytes down, up and in all, stop) over its usage bar, with what became of its last stop
// under it; or one of an expanded app's processes.
class NetworkAppDelegate : public QStyledItemDelegate {
public:
    static constexpr int checkWidth = 22;
    static constexpr int stopWidth = 64;

    explicit NetworkAppDelegate(const NetworkAppListModel& rows, QObject* parent = nullptr);

    // Hit areas of a row drawn in `rect`.
    static QRectF checkRect(const QRect& rect);
    static QRectF stopRect(const QRect& rect);
    // An app row's usage bar: its share `fraction` of the busiest app, never thinner than a stub.
    static QRectF usageBarRect(const QRect& rect, double fraction);
    // The help a pointer over `at` gets: "Pick Firefox", "Stop firefox"; empty elsewhere.
    QString helpAt(int row, const QRect& rect, QPoint at) const;
    // What of the row `row`, drawn in `rect`, shows something other than the last time it was
    // drawn: the places of the app's texts that changed and the lane of its usage bar when its
    // share did. The whole row when anything else changed (its key, place, picks, stop, icon,
    // disclosure), for a process row, or when it was not drawn yet.
    QRegion changedArea(int row, const QRect& rect) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Clicks and keys are the list's owner's to act on, pick box included.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override
    {
        return false;
    }

private:
    // The texts of the row keyed `key`, by place: name, subtitle, down, up, total, note (a
    // process row: name, pid, total). Kept from one paint to the next, so a row repainted for a
    // changed figure shapes that figure's words alone.
    std::array<KeptTextLayout, 6>& keptTexts(const std::string& key) const;

    // What a row showed when it was drawn, and where.
    struct DrawnRow {
        std::string key;
        QRect rect;
        std::array<QString, 6> texts; // by place, as keptTexts
        bool liveSubtitle = false;
        double fraction = 0;
        // Whatever else the row draws.
        struct Chrome {
            bool isProcess = false, canStop = false, refused = false, terminable = false,
                 selected = false, expanded = false, busy = false, disclosure = false,
                 hasNote = false;
            std::string icon;
            bool operator==(const Chrome&) const = default;
        } chrome;
    };
    DrawnRow drawnRowOf(int row, const QRect& rect) const;

    const NetworkAppListModel& m_rows;
    mutable std::unordered_map<std::string, std::array<KeptTextLayout, 6>> m_texts;
    mutable std::unordered_map<int, DrawnRow> m_drawn; // by row, as last painted
};

// The Processes list's rows: name over pid, connections and rate; bytes down and up; stop.
class NetworkProcessDelegate : public QStyledItemDelegate {
public:
    static constexpr int stopWidth = 40;
    static constexpr int ratesWidth = 120;

    explicit NetworkProcessDelegate(const NetworkProcessListModel& rows, QObject* parent = nullptr);

    static QRectF stopRect(const QRect& rect);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const NetworkProcessListModel& m_rows;
};

} // namespace varnelle
