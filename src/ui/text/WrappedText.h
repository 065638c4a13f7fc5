#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/text/KeptTextLayout.h"
#include "ui/text/TextRemeasure.h"
#include "ui/theme/ThemedWidget.h"

#include <QFont>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace varnelle {

// A paragraph that wraps onto as many lines as it needs at the width it is given and is never
// cut short, in one font and one palette colour.
class WrappedText : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const ThemeColors&)>;

    WrappedText(QString text, QFont font, ColorRole color, QWidget* parent = nullptr,
                Qt::Alignment alignment = Qt::AlignLeft);

    QString text() const { return m_text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Static text that says its words.
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    ColorRole m_color;
    Qt::Alignment m_alignment;
    TextRemeasure m_remeasure;
    // The words shaped once for every width they are measured and drawn at: measuring new
    // words at the natural width and then at the widget's only breaks the same glyphs into
    // lines again, and the lines of the last measure at the widget's width are drawn as kept.
    mutable KeptTextLayout m_layout;
    // Measures of the current text, taken once: a paragraph is measured several times on
    // every change of the page around it.
    struct Wrapped {
        int width = -1;
        int height = 0;
        int lines = 0; // 0 when not counted
    };
    struct Measures {
        bool taken = false;
        QString text;
        std::optional<double> advance; // of the whole text on one line, taken when needed
        std::array<Wrapped, 2> heights;
    };
    void refreshMeasures() const;
    Wrapped wrapped(int width) const;
    double advance() const;
    mutable Measures m_measures;
};

} // namespace varnelle
