#pragma once

#include "ui/text/KeptTextLayout.h"
#include "ui/text/TextRemeasure.h"
#include "ui/theme/ThemedWidget.h"

#include <QFont>

#include <functional>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// A run of plain text in one font and one palette colour that wraps to the width it is given
// and grows taller instead of cutting the text short (or stays on one line, elided). Outside
// text is never read as markup.
class ThemedText : public ThemedWidget {
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const ThemeColors&)>;
    enum class Wrap { wrap, singleLine };

    ThemedText(const QString& text, const QFont& font, ColorRole color, QWidget* parent = nullptr,
               Wrap wrap = Wrap::wrap, Qt::Alignment alignment = Qt::AlignLeft);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text never lays out wider than this (it is centred in a wider widget when the
    // alignment says so).
    void setMaximumTextWidth(double width);

    bool hasHeightForWidth() const override { return m_wrap == Wrap::wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double textWidth(double available) const;
    // Where paintEvent lays the text out.
    QRectF textBox() const;
    // Where a single line of `text` is drawn.
    QRect lineSpan(const QString& text) const;

    QString m_text;
    ColorRole m_color;
    Wrap m_wrap;
    Qt::Alignment m_alignment;
    double m_maxWidth = 1e6;
    TextRemeasure m_remeasure;
    // Measures of the text in the current font, taken once per text and font: a card's texts
    // are measured several times on every sample while nothing in them changed.
    struct Measures {
        QString text;
        QFont font;
        double advance = 0;  // of the whole text on one line
        double ellipsis = 0; // of "…"
        double lineHeight = 0;
        int wrapWidth = -1; // the width the wrapped height below is for
        int wrappedHeight = 0;
    };
    const Measures& measures() const;
    mutable Measures m_measures;
    mutable bool m_measured = false;
    // The shown (elided) line and what it was cut from, at which width and in which font.
    struct Elided {
        QString text;
        QString shown;
        QFont font;
        double width = -1;
    } m_elided;
    mutable KeptTextLayout m_layout;
};

// One symbol of the catalog, fitted into a fixed square and tinted with a palette colour.
class SymbolView : public ThemedWidget {
    Q_OBJECT
public:
    SymbolView(std::string name, double size, ThemedText::ColorRole color,
               QWidget* parent = nullptr, QSize frame = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_name;
    double m_size;
    ThemedText::ColorRole m_color;
};

// A small spinning arc, the interface's indeterminate progress indicator.
class BusyIndicator : public ThemedWidget {
    Q_OBJECT
public:
    BusyIndicator(ThemedText::ColorRole color, QWidget* parent = nullptr,
                  AnimationDriver* driver = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void appeared() override;
    void reduceMotionChanged(bool reduceMotion) override;

private:
    void start();

    ThemedText::ColorRole m_color;
    AnimatedValue* m_turn;
};

} // namespace varnelle
