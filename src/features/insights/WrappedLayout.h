#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace varnelle {

// Lays out plain text at a width, breaking at word boundaries and, for a word longer than the
// line (a path, a link), anywhere. Line feeds start new lines.
class WrappedLayout {
public:
    WrappedLayout(const QString& text, const QFont& font, double width);
    double height() const { return m_height; }
    double naturalWidth() const { return m_naturalWidth; }
    void draw(QPainter& painter, QPointF at,
              const QList<QTextLayout::FormatRange>& selections = {}) const;
    // The character position nearest a point of the laid-out text.
    int positionAt(QPointF p) const;

private:
    QTextLayout m_layout;
    double m_height = 0;
    double m_naturalWidth = 0;
};

} // namespace varnelle
