#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/text/KeptTextLayout.h"
#include "ui/text/TextRemeasure.h"
#include "ui/theme/ThemedWidget.h"

#include <QFont>

#include <array>
#include <functional>
#include <optional>

namespace varnelle {

// A run of plain text in one font and one palette colour that wraps to the width it is given
// and grows taller instead of cutting the text short (or stays on one line, elided). Outside
// text is never read as markup. New words draw again only what they change: the span of a
// line's old and new words, or the lines of a wrapped text that differ.
class ThemedText : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const ThemeColors&)>;
    enum class Wrap {
        // Onto as many lines as the width given needs; asks for the width of its words on
        // one line.
        wrap,
        // A passage of prose: wraps the same way, but asks for no more than a reading width
        // (480) and is never given less height than its lines take.
        paragraph,
        // One line, cut short with "…" where the width given is too narrow.
        singleLine,
    };
    // What assistive technology announces the words as: static text, the title of what
    // follows them, a page's message (the outcome of what was asked, a failure), spoken
    // through the window's live region when it appears and whenever its words change, or how
    // far work has come, spoken there too but at a pace a person can follow.
    enum class Role { text, heading, status, progress };

    ThemedText(const QString& text, const QFont& font, ColorRole color, QWidget* parent = nullptr,
               Wrap wrap = Wrap::wrap, Qt::Alignment alignment = Qt::AlignLeft);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text never lays out wider than this (it is centred in a wider widget when the
    // alignment says so).
    void setMaximumTextWidth(double width);
    Role role() const { return m_role; }
    void setRole(Role role);
    // Its parent places it itself, not through a layout, and asks only for its height at the
    // width it gives it (heightForWidth), never for its hint: new words are then measured at
    // the width they are shown at alone, not at their natural width as well.
    void setPlacedByParent(bool placed) { m_hintRead = !placed; }

    bool hasHeightForWidth() const override { return m_wrap != Wrap::singleLine; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showText(const QString& text);
    // Shows `text` when it differs from the shown words only in digits and the stretch they
    // change keeps its width; returns false, changing nothing, otherwise.
    bool showFigures(const QString& text);
    bool spokenAsNews() const { return m_role == Role::status || m_role == Role::progress; }
    double textWidth(double available) const;
    // Where paintEvent lays the text out.
    QRectF textBox() const;
    // Where a single line of `text` is drawn.
    QRect lineSpan(const QString& text) const;

    QString m_text;
    ColorRole m_color;
    Wrap m_wrap;
    Qt::Alignment m_alignment;
    Role m_role = Role::text;
    bool m_hintRead = true;
    double m_maxWidth = 1e6;
    TextRemeasure m_remeasure;
    ReaderStatusLine m_status{this};
    // Measures of the text in the current font, taken once per text and font: a card's texts
    // are measured several times on every sample while nothing in them changed, and a
    // paragraph several times on every change of the page around it.
    struct Wrapped {
        int width = -1;
        int height = 0;
        int lines = 0; // 0 when not counted
    };
    struct Measures {
        bool taken = false;
        QString text;
        QFont font;
        std::optional<double> advance; // of the whole text on one line, taken when needed
        double ellipsis = 0;           // of "…"
        double lineHeight = 0;
        double averageChar = 0; // the font's average character width
        // Two widths are asked for again and again: the natural one and the one given.
        std::array<Wrapped, 2> heights;
    };
    const Measures& measures() const;
    double advance() const;
    Wrapped wrapped(int width) const;
    mutable Measures m_measures;
    // The shown (elided) line and what it was cut from, at which width and in which font.
    struct Elided {
        QString text;
        QString shown;
        QFont font;
        double width = -1;
    } m_elided;
    // The words shaped once for every width they are measured and drawn at: measuring new
    // words at the natural width and then at the widget's only breaks the same glyphs into
    // lines again, and the lines of the last measure at the widget's width are drawn as kept.
    mutable KeptTextLayout m_layout;
};

} // namespace varnelle
