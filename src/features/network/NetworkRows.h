#pragma once

#include "core/network/NetworkAppUsage.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnelle {

// The symbol an app names, or a plain app shape when the catalog has no such symbol.
std::string iconOf(const std::string& symbol);

class NetworkGlyph;
class RatePair;
class NetworkUsageBar;

// The By App table's column titles, over the same columns as the rows.
class NetworkTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTableHeader(QWidget* parent = nullptr);
    void setShowsCheckbox(bool shows);

private:
    QWidget* m_checkSpace;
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
