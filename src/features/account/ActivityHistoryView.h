#pragma once

#include "core/activity/ActivityEvent.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace varnelle {

class ActivityHistoryModel;
class AdvancedFilterRow;

// One line of the history table: the type's badge, the summary and where it ran, then the
// bytes reclaimed (when any) and how long ago.
QWidget* makeActivityRow(const ActivityEvent& event, Date now, QWidget* parent);

// The activity page: its header with the layer toggle, then by phase a loading card, the
// sign-in card, the empty or error card, or the records in the simple layer (a verdict with a
// donut of reclaimed space and one tile per kind of run) or the advanced one (filter chips,
// trend cards, the history table and a note on what the log records).
class ActivityHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityHistoryView(ActivityHistoryModel* model, QWidget* parent = nullptr);

    // The history card of the advanced layer, while it is shown.
    QWidget* historyCard() const { return m_history; }

private:
    void sync();
    void rebuild();
    QWidget* simpleLayer();
    QWidget* advancedLayer();
    QWidget* historyList();
    void scrollToPending();

    ActivityHistoryModel* m_model;
    QVBoxLayout* m_layout;
    QString m_shown;
    QPointer<QWidget> m_history;
    QPointer<AdvancedFilterRow> m_filters;
};

} // namespace varnelle
