#pragma once

#include "core/network/NetworkAppUsage.h"
#include "ui/ThemedText.h"
#include "ui/ThemedWidget.h"

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QStackedLayout;

namespace varnelle {

class BusyIndicator;
class NetworkGlyph;
class RatePair;
class NetworkUsageBar;

// A flat button that is only a symbol, tinted from the palette.
class NetworkGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    NetworkGlyphButton(std::string symbol, double size, ThemedText::ColorRole color, QSize frame,
                       QWidget* parent = nullptr);
    void setSymbol(std::string symbol, ThemedText::ColorRole color);
    const std::string& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_symbol;
    double m_size;
    ThemedText::ColorRole m_color;
};

// A stop button that turns into a spinner while its stop runs, or an empty space of the same
// width where nothing may be stopped.
class NetworkStopControl : public QWidget {
    Q_OBJECT
public:
    NetworkStopControl(int width, std::string symbol, QWidget* parent = nullptr);
    // `name` is what a screen reader hears; the help when there is none.
    void setState(bool shown, bool busy, const QString& help, const QString& name = {});
    NetworkGlyphButton* button() const { return m_button; }
    bool isBusy() const { return m_busy; }

private:
    QStackedLayout* m_stack;
    NetworkGlyphButton* m_button;
    BusyIndicator* m_spinner;
    QWidget* m_blank;
    bool m_busy = false;
};

// One application of the By App table: a check box, the expandable app cell, its cumulative
// bytes and a stop button, over a usage bar scaled to the busiest app.
class NetworkAppRow : public QWidget {
    Q_OBJECT
public:
    struct State {
        NetworkAppUsage app;
        std::int64_t maxTotal = 1;
        bool isExpanded = false;
        bool isBusy = false;
        bool canStop = false;
        bool showsCheckbox = false;
        bool isSelected = false;
    };
    struct Actions {
        std::function<void()> onToggle, onStop, onToggleSelect;
    };

    explicit NetworkAppRow(Actions actions, QWidget* parent = nullptr);
    void setState(const State& state);

    NetworkGlyphButton* checkbox() const { return m_check; }
    QAbstractButton* appCell() const { return m_cell; }
    NetworkStopControl* stop() const { return m_stop; }
    NetworkGlyph* disclosure() const { return m_disclosure; }
    ThemedText* subtitle() const { return m_subtitle; }
    NetworkUsageBar* bar() const { return m_bar; }
    bool subtitleIsLive() const { return m_live; }

private:
    Actions m_actions;
    NetworkGlyphButton* m_check;
    QWidget* m_checkSpace;
    QAbstractButton* m_cell;
    NetworkGlyph* m_disclosure;
    NetworkGlyph* m_icon;
    ThemedText* m_name;
    ThemedText* m_subtitle;
    ThemedText* m_down;
    ThemedText* m_up;
    ThemedText* m_total;
    NetworkStopControl* m_stop;
    NetworkUsageBar* m_bar;
    bool m_live = false;
};

// The By App table's column titles, over the same columns as the rows.
class NetworkTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTableHeader(QWidget* parent = nullptr);
    void setShowsCheckbox(bool shows);

private:
    QWidget* m_checkSpace;
};

// A process under an expanded application, or a row of the Processes tab.
class NetworkProcessRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { subRow, processesTab };
    NetworkProcessRow(Kind kind, std::function<void()> onStop, QWidget* parent = nullptr);
    void setState(const NetworkProcessUsage& process, bool canStop, bool isBusy);
    NetworkStopControl* stop() const { return m_stop; }
    QString detailText() const;

private:
    Kind m_kind;
    std::function<void()> m_onStop;
    ThemedText* m_name;
    ThemedText* m_pid;
    ThemedText* m_extra = nullptr;
    ThemedText* m_live = nullptr;
    ThemedText* m_total = nullptr;
    ThemedText* m_down = nullptr;
    ThemedText* m_up = nullptr;
    NetworkStopControl* m_stop;
};

// Interface traffic that no application accounts for.
class OtherTrafficRow : public QWidget {
    Q_OBJECT
public:
    explicit OtherTrafficRow(QWidget* parent = nullptr);
    void setState(const NetworkThroughput& rate, bool indent);
    RatePair* rates() const { return m_rates; }

private:
    QWidget* m_indent;
    RatePair* m_rates;
};

// One top consumer of the Overview tab: a button with the app's name and bytes over a bar of
// its share of the largest.
class ShareBarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShareBarRow(QWidget* parent = nullptr);
    void setState(const NetworkAppUsage& app, std::int64_t max);
    NetworkUsageBar* bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent*) override;
    QSize sizeHint() const override;

private:
    NetworkGlyph* m_icon;
    ThemedText* m_title;
    ThemedText* m_value;
    NetworkUsageBar* m_bar;
};

// One app of the heatmap: its total, tinted by its share of the busiest app.
class HeatCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeatCell(QWidget* parent = nullptr);
    void setState(const NetworkAppUsage& app, double intensity);
    // The palette entry and opacity for a heat fraction.
    static QColor heatColor(double fraction, const ThemeColors& colors);
    double intensity() const { return m_intensity; }
    // The app's symbol; the "active" mark shows while data moves (the rate is known).
    const std::string& symbol() const { return m_symbol; }
    bool isActive() const { return !m_rate.isEmpty(); }
    const QString& rateText() const { return m_rate; }
    static constexpr int tileHeight = 110;
    static constexpr std::string_view activeSymbol = "dot.radiowaves.left.and.right";

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_symbol;
    QString m_name;
    QString m_value;
    QString m_rate;
    double m_intensity = 0;
};

// The heatmap's key: the five steps of the heat colour, low to high, in one capsule.
class HeatLegend : public ThemedWidget {
    Q_OBJECT
public:
    explicit HeatLegend(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// One line of the Live tab's activity card.
class ActiveAppLine : public QWidget {
    Q_OBJECT
public:
    explicit ActiveAppLine(QWidget* parent = nullptr);
    void setState(const QString& name, std::string symbol, bool other, std::int64_t down,
                  std::int64_t up);
    RatePair* rates() const { return m_rates; }

private:
    NetworkGlyph* m_icon;
    ThemedText* m_name;
    RatePair* m_rates;
};

} // namespace varnelle
