#pragma once

#include "core/network/NetworkAppUsage.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/ThemedWidget.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QBoxLayout;

namespace varnelle {

struct ThemeColors;

// A share of the largest figure: a rounded gradient fill from the leading edge, never thinner
// than a stub so that a zero still reads as a bar; optionally over a full-width track.
class NetworkUsageBar : public ThemedWidget {
    Q_OBJECT
public:
    struct Style {
        int height = 6;
        double radius = 3;
        double minimumWidth = 4;
        double opacity = 1;
        bool track = true;
    };
    explicit NetworkUsageBar(Style style, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The fill's width in a bar `width` wide.
    double fillWidth(double width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style m_style;
    double m_fraction = 0;
};

// Tiles side by side whose widths are the apps' shares of the data they moved together; a tile
// of more than a tenth carries the app's name.
class ProportionStrip : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr double gap = 2;
    static constexpr double minimumTile = 2;

    explicit ProportionStrip(QWidget* parent = nullptr);
    void setApps(const std::vector<NetworkAppUsage>& apps);
    // Each app's share of the listed apps' total, within 0…1; all 0 when they moved nothing.
    static std::vector<double> fractions(const std::vector<std::int64_t>& totals);
    static QColor tileColor(std::size_t index, const ThemeColors& colors);
    // The tiles' rectangles in a strip `width` wide, in order.
    std::vector<QRectF> tileRects(double width) const;
    const std::vector<QString>& names() const { return m_names; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<QString> m_names;
    std::vector<double> m_fractions;
};

// One system symbol whose name and tint can change in place.
class NetworkGlyph : public ThemedWidget {
    Q_OBJECT
public:
    NetworkGlyph(std::string name, double size, ThemedText::ColorRole color, QSize frame,
                 QWidget* parent = nullptr);
    void setSymbol(std::string name, double size, ThemedText::ColorRole color);
    // Sets the symbol on a soft rounded square, as an app's icon.
    void setBackdrop(bool backdrop);
    const std::string& symbol() const { return m_name; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_name;
    double m_size;
    ThemedText::ColorRole m_color;
    bool m_backdrop = false;
};

// A labelled live reading as large text: a symbol and an eyebrow caption over the value.
class LiveDial : public QWidget {
    Q_OBJECT
public:
    LiveDial(std::string symbol, const QString& label, ThemedText::ColorRole tint,
             QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    ThemedText* m_value;
};

// A download and an upload rate side by side.
class RatePair : public QWidget {
    Q_OBJECT
public:
    explicit RatePair(QWidget* parent = nullptr);
    void setRates(std::int64_t down, std::int64_t up);
    QString downText() const;
    QString upText() const;

private:
    ThemedText* m_down;
    ThemedText* m_up;
};

// A thin vertical or horizontal rule in the border colour.
class NetworkRule : public ThemedWidget {
    Q_OBJECT
public:
    NetworkRule(Qt::Orientation orientation, int length = 0, double opacity = 1,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Orientation m_orientation;
    double m_opacity;
};

// Rows keyed by identity in a column: a row whose key stays is updated in place and moved to
// its new place, a new key gets a new row, and a key that left takes its row with it. A page
// refreshed every two seconds thus keeps its widgets, their focus and their hover.
class KeyedColumn : public QWidget {
    Q_OBJECT
public:
    using Make = std::function<QWidget*(const std::string& key)>;
    using Update = std::function<void(const std::string& key, QWidget* row)>;

    explicit KeyedColumn(int spacing = 0, QWidget* parent = nullptr);
    void sync(const std::vector<std::string>& keys, const Make& make, const Update& update);
    QWidget* row(const std::string& key) const;
    const std::vector<std::string>& keys() const { return m_order; }
    // How many rows were ever made, so a test can tell an update from a rebuild.
    int madeCount() const { return m_made; }

private:
    QBoxLayout* m_layout;
    std::map<std::string, QWidget*> m_rows;
    std::vector<std::string> m_order;
    int m_made = 0;
};

} // namespace varnelle
