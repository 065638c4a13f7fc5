#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <QColor>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// The sizes and alphas the simple and advanced layers share. Lengths in design points.
namespace PageLayer {
inline constexpr double verdictHeadline = 25;
inline constexpr double verdictSupport = 12.5;
inline constexpr double tileName = 12.5;
inline constexpr double tileValue = 21;
inline constexpr double tileFact = 11;
inline constexpr double tileBarHeight = 5;
inline constexpr double tileTintAlpha = 0.16;
inline constexpr double tileBorderAlpha = 0.4;
inline constexpr double tileMinWidth = 186;
inline constexpr double columnHeader = 9.5;
inline constexpr double visualLarge = 196;
inline constexpr double visualMedium = 136;
inline constexpr double visualSmall = 128;
inline constexpr double ringFraction = 0.13;
inline const QString advancedRouteTitle = QStringLiteral("Show every detail");
} // namespace PageLayer

// One segment of a donut: its share of the total is drawn, its label is spoken.
struct VerdictSegment {
    QString id;
    QString label;
    double value = 0;
    QColor color;
};

// The common frame of the four verdict pictures: a d × d square (rings reach half their width
// beyond it, so the widget has that much room around it), one accessible element whose name
// is "value, caption".
class VerdictVisual : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    // The design's diameter, and the drawn one: grown with the desktop's text size (by the
    // square root of its scale, so a page still holds it) so that the words in the middle
    // keep their room; what still does not fit shrinks (see paintMiddle).
    double diameter() const { return m_diameter; }
    double drawnDiameter() const { return m_drawnDiameter; }
    double ringWidth() const { return m_drawnDiameter * PageLayer::ringFraction; }
    // The d × d frame in widget coordinates.
    QRectF frameRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The value as the last paint drew it (for tests: a value is never cut short).
    QString shownValue() const { return m_shownValue; }
    QString value() const { return m_value; }
    // A picture that says its value and caption.
    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.role = QAccessible::Graphic;
        info.name = accessibleName();
        return info;
    }

protected:
    VerdictVisual(double diameter, QString value, QString caption, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    virtual void paintVisual(QPainter& painter) = 0;
    // The middle stack: the value (one line, shrinking to half) over the caption (two lines).
    // A symbol, when named, sits above the value; the whole stack is centred.
    void paintMiddle(QPainter& p, double padding, double valueSize, double spacing,
                     double captionMinScale, std::string_view symbol = {},
                     const QColor& symbolTint = {}, double symbolSize = 0);
    void paintTrack(QPainter& p, double span, double rotation, Qt::PenCapStyle cap);
    void paintArc(QPainter& p, double from, double to, double rotation, const QColor& color,
                  Qt::PenCapStyle cap);

    QString m_value;
    QString m_caption;
    QString m_shownValue;

private:
    double m_diameter;
    double m_drawnDiameter;
};

// A ring split into coloured segments, with a value and a caption in the middle.
class VerdictDonut : public VerdictVisual {
    Q_OBJECT
public:
    VerdictDonut(std::vector<VerdictSegment> segments, double diameter, QString centerValue,
                 QString centerCaption, QWidget* parent = nullptr);

    struct Arc {
        QString id;
        double start;
        double end;
        QColor color;
    };
    // Segments of value 0 or less are skipped; the rest touch end to start and close the ring.
    static std::vector<Arc> arcs(const std::vector<VerdictSegment>& segments);

protected:
    void paintVisual(QPainter& p) override;

private:
    std::vector<VerdictSegment> m_segments;
};

// A ring filled to a fraction from twelve o'clock, with a symbol, a value and a caption.
class VerdictStatusRing : public VerdictVisual {
    Q_OBJECT
public:
    VerdictStatusRing(double fraction, QColor tint, std::string symbol, QString value,
                      QString caption, double diameter, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }
    QColor tint() const { return m_tint; }
    // A live ring takes each new state in place, drawn again only when it changed.
    void setState(double fraction, QColor tint, QString value);

protected:
    void paintVisual(QPainter& p) override;

private:
    double m_fraction;
    QColor m_tint;
    std::string m_symbol;
};

// A three-quarter arc open at the bottom, filled to a fraction from the lower left.
class VerdictGauge : public VerdictVisual {
    Q_OBJECT
public:
    VerdictGauge(double fraction, QColor tint, QString value, QString caption, double diameter,
                 QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }

protected:
    void paintVisual(QPainter& p) override;

private:
    double m_fraction;
    QColor m_tint;
};

// A small panel with a value, a caption and eight bars.
class VerdictSparkline : public VerdictVisual {
    Q_OBJECT
public:
    static constexpr int barCount = 8;
    VerdictSparkline(std::vector<double> bars, QColor tint, QString value, QString caption,
                     double diameter, QWidget* parent = nullptr);
    // A live panel takes each new sample in place.
    void setState(std::vector<double> bars, QColor tint, QString value, QString caption);
    const std::vector<double>& bars() const { return m_bars; }
    const QString& value() const { return m_value; }
    const QString& caption() const { return m_caption; }

    // The drawn height of slot i (0…7) and whether it is an empty stub.
    double barHeight(int slot) const;
    bool isStub(int slot) const;

protected:
    void paintVisual(QPainter& p) override;

private:
    std::vector<double> m_bars;
    QColor m_tint;
};

// Below 0 (or not a number) is 0, above 1 is 1.
double verdictFraction(double fraction);

} // namespace varnelle
