#pragma once

#include "features/performance/PerformanceModel.h"
#include "ui/SheetDialog.h"
#include "ui/ThemedWidget.h"

#include <QPointer>

class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace varnelle {

class HistoryChart;
class SectionPageMode;
class SheetDialog;
class StatTile;
class ThemedButton;
class ThemedText;
class UserDefaults;

// The performance page: draws the model and sends it the person's intents. It samples only
// while it is shown.
class PerformancePage : public ThemedWidget {
    Q_OBJECT
public:
    PerformancePage(PerformanceModel* model, std::shared_ptr<UserDefaults> defaults,
                    QWidget* parent = nullptr);

    PerformanceModel* model() const { return m_model; }
    // Shows the advanced layer (charts and the full list) or the simple one.
    void setAdvanced(bool advanced);
    // The open confirmation or recovery sheet, if any (for tests and screenshots).
    SheetDialog* openSheet() const { return m_sheet; }

    // Confirmations; each opens a sheet, and the model acts only when the person agrees.
    void requestQuit(const AppProcessGroup& group);
    void requestStop(const RunningProcess& process);
    void requestBatch(bool force);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildVitals();
    void rebuildCards();
    void rebuildList();
    void rebuildStale();
    void rebuildSelectionBar();
    void rebuildChart();
    void fitContent();
    void scheduleFit();
    void showRecovery();
    void confirm(const QString& title, const QString& body, const QString& action,
                 std::function<void()> onConfirm, std::optional<QString> second = {},
                 std::function<void()> onSecond = {});
    QWidget* appRow(const AppProcessGroup& group);
    QWidget* processRow(const RunningProcess& process, bool indented);
    void clear(QLayout* layout);

    PerformanceModel* m_model;
    SectionPageMode* m_mode;
    bool m_advanced = false;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    StatTile* m_cpu;
    StatTile* m_memory;
    StatTile* m_swap;
    ThemedText* m_error;
    ThemedText* m_action;
    QHBoxLayout* m_cards;
    QWidget* m_chartBox;
    HistoryChart* m_chart;
    QVBoxLayout* m_list;
    QWidget* m_selectionBar;
    ThemedText* m_selectionText;
    QWidget* m_staleBox;
    QVBoxLayout* m_stale;
    QPointer<SheetDialog> m_sheet;
};

} // namespace varnelle

namespace varnelle {
class AppEnvironment;
// The page's sources, taken from the window's engine.
PerformanceSources performanceSources(AppEnvironment& env);
} // namespace varnelle
