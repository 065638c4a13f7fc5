#pragma once

#include "core/process/AppProcessGroup.h"
#include "core/process/RunningProcess.h"
#include "monitor/PerformanceCard.h"
#include "monitor/StaleProcessGroup.h"
#include "ui/surfaces/GlassCard.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QBoxLayout;
class QCheckBox;
class QMenu;

namespace varnelle {

inline constexpr int cpuWidth = 56;
inline constexpr int memoryWidth = 72;
inline constexpr int networkWidth = 84;
inline constexpr int quitWidth = 96;
// The buttons at a row's end: an application's Quit, a process's Throttle and Stop.
inline constexpr int actionsWidth = 140;

class AppIconView;
class ExpanderButton;
class ThemedButton;
class ThemedText;

// Keeps one widget per key in a box layout and puts them in the order of each pass. A widget
// shown under a key is reused by the next pass, so a sample that only changes figures creates
// and moves nothing: only the texts that changed are drawn again.
class KeyedWidgets {
public:
    explicit KeyedWidgets(QBoxLayout* layout, int stretch = 0);

    // The widget under `key`, made by `make` when there is none (or one of another type), placed
    // after the widgets taken before it in this pass.
    template <class W, class Make> W* take(const std::string& key, Make&& make)
    {
        m_next.push_back(key);
        if (const auto it = m_widgets.find(key); it != m_widgets.end()) {
            if (auto* widget = dynamic_cast<W*>(it->second))
                return widget;
            drop(it->first);
        }
        W* widget = make();
        m_widgets[key] = widget;
        m_made = true;
        return widget;
    }
    // Ends the pass: the widgets not taken go. True when a widget came, went or moved.
    bool finish();
    QWidget* find(const std::string& key) const;
    std::size_t size() const { return m_widgets.size(); }

private:
    void drop(const std::string& key);

    QBoxLayout* m_layout;
    int m_stretch;
    std::map<std::string, QWidget*> m_widgets;
    std::vector<std::string> m_order;
    std::vector<std::string> m_next;
    bool m_made = false;
};

// The titles over the list's figure columns; `network` is the one shown only with traffic per
// application.
// `cpuScale` says what the CPU column's figures are a share of.
QWidget* listColumnTitles(QWidget* parent, QWidget*& network, const QString& cpuScale);

// One instance of a stale group: pick box, pid, memory and how long it has run.
class StaleInstanceRow : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool picked = false;
        // Seconds since it started; none when unknown.
        std::optional<double> runSeconds;
    };

    explicit StaleInstanceRow(QWidget* parent = nullptr);
    void present(const RunningProcess& process, const State& state);
    const RunningProcess& process() const { return m_process; }

signals:
    void pickClicked();

private:
    RunningProcess m_process;
    QCheckBox* m_pick;
    ThemedText* m_pid;
    ThemedText* m_memory;
    ThemedText* m_runTime;
};

// One stale group's header: expander, pick-all box, name with count, reason and run time.
class StaleGroupRow : public QWidget {
    Q_OBJECT
public:
    explicit StaleGroupRow(QWidget* parent = nullptr);
    void present(const StaleProcessGroup& group, bool expanded, bool fullyPicked,
                 std::optional<double> longestSeconds);
    const StaleProcessGroup& group() const { return m_group; }

signals:
    void pickClicked();
    void expandClicked();

private:
    StaleProcessGroup m_group;
    ExpanderButton* m_expand;
    QCheckBox* m_pick;
    ThemedText* m_name;
    ThemedText* m_summary;
    ThemedText* m_detail;
};

// One highlighted application: name, why it stands out, its figures and its quit controls.
class AppCardTile : public GlassCard {
    Q_OBJECT
public:
    explicit AppCardTile(QWidget* parent = nullptr);
    // `cores`: the computer's processor cores, of which the card's CPU figure is a share.
    void present(const PerformanceCard& card, bool quitting, bool focused, bool offersForce,
                 int cores);
    const PerformanceCard& card() const { return m_card; }
    bool isFocused() const { return m_focused; }

signals:
    void quitClicked();
    void forceQuitClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The application's name and controls, and the state of the controls.
    void presentControls(const PerformanceCard& card, bool quitting, bool offersForce, int cores);
    struct Controls {
        std::string appName;
        bool quitting = false;
        bool canQuit = false;
        bool offersForce = false;
        int cores = 0;
        bool operator==(const Controls&) const = default;
    };
    std::optional<Controls> m_controls; // as last presented
    PerformanceCard m_card;
    bool m_focused = false;
    AppIconView* m_icon;
    ThemedText* m_name;
    ThemedText* m_reason;
    ThemedText* m_memory;
    ThemedText* m_cpu;
    QWidget* m_networkBox;
    ThemedText* m_network;
    ThemedText* m_count;
    ThemedButton* m_quit;
    QAbstractButton* m_more;
    QMenu* m_menu;
    QAction* m_force;
};

} // namespace varnelle
