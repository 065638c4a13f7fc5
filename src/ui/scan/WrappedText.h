#pragma once

#include "ui/TextRemeasure.h"
#include "ui/ThemedWidget.h"

#include <QFont>

#include <functional>

namespace varnelle {

// A paragraph that wraps onto as many lines as it needs at the width it is given and is never
// cut short, in one font and one palette colour.
class WrappedText : public ThemedWidget {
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    ColorRole m_color;
    Qt::Alignment m_alignment;
    TextRemeasure m_remeasure;
};

} // namespace varnelle
