/*
 * Lays out, paints and selects one message's plain text. Painting, sizing and hit testing each
 * build a fresh WrappedLayout from the text, so no layout is cached and nothing has to be
 * invalidated when the width changes. The selection is a pair of character positions, a fixed
 * anchor and a moving end, set by the mouse and by select-all. Painting and copying read it
 * through selection(), which puts the two in order.
 */
#include "features/insights/ChatBubble.h"

#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varnelle {

ChatBubble::ChatBubble(const QString& text, Role role, QWidget* parent)
    : ThemedWidget(parent), m_text(text), m_role(role), m_ring(new FocusRing(this))
{
    installAccessibleElements();
    setAccessibleName(text);
    setAccessibleDescription(role == Role::assistant ? QStringLiteral("Varnelle said")
                                                     : QStringLiteral("You said"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    auto* copy = new QAction(QStringLiteral("Copy"), this);
    connect(copy, &QAction::triggered, this, &ChatBubble::copy);
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString ChatBubble::selectedText() const
{
    const auto [from, to] = selection();
    return m_text.mid(from, to - from);
}

void ChatBubble::selectAll()
{
    m_anchor = 0;
    m_position = int(m_text.size());
    update();
}

void ChatBubble::copy() const
{
    const QString chosen = selectedText();
    // A plain click leaves both ends at the same position, so copying after a click also takes the
    // whole text.
    QGuiApplication::clipboard()->setText(chosen.isEmpty() ? m_text : chosen);
}

AccessibleInfo ChatBubble::accessibleInfo() const
{
    AccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = m_text;
    return info;
}

QSize ChatBubble::sizeHint() const
{
    const double natural = WrappedLayout(m_text, AppFont::body(), maxTextWidth).naturalWidth();
    // Rounding up and the spare pixel keep the text from wrapping again at its own natural width:
    // 100.2 gives 101 + 24 + 1 = 126, which leaves 102 for the text.
    const int w = int(std::ceil(natural)) + 2 * padding + 1;
    return {w, heightForWidth(w)};
}

int ChatBubble::heightForWidth(int width) const
{
    // A width of 24 or less would leave zero or negative room for a line, so the layout gets at
    // least 1.
    const double textWidth = std::max(1, width - 2 * padding);
    return int(std::ceil(WrappedLayout(m_text, AppFont::body(), textWidth).height())) + 2 * padding;
}

void ChatBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = colors();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, m_role == Role::assistant ? c.surface : c.accent);
    const QColor ink = m_role == Role::assistant ? c.fg : c.onAccent;
    p.setPen(ink);
    QList<QTextLayout::FormatRange> chosen;
    // An empty range is not handed to the layout; a real one swaps both background and ink so the
    // selected words stay readable on either fill.
    if (const auto [from, to] = selection(); to > from) {
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(m_role == Role::assistant ? c.accentSoft : c.onAccent);
        range.format.setForeground(m_role == Role::assistant ? c.fg : c.accent);
        chosen.append(range);
    }
    // A text layout never reads markup: what the model wrote is shown as it is.
    layout().draw(p, QPointF(padding, padding), chosen);
    if (m_ring->isShown()) {
        p.setPen(QPen(c.accentText, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-pixel pen straddles its path, so insetting by 1 keeps the whole stroke inside the
        // widget; radius 11 follows the fill's 12.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
}

void ChatBubble::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return ThemedWidget::mousePressEvent(event);
    // Both ends start together, which clears an earlier selection until the pointer moves.
    m_anchor = m_position = positionAt(event->position());
    update();
}

void ChatBubble::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return ThemedWidget::mouseMoveEvent(event);
    // Only the moving end changes, so a drag to the left puts it before the anchor.
    m_position = positionAt(event->position());
    update();
}

void ChatBubble::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

WrappedLayout ChatBubble::layout() const
{
    return WrappedLayout(m_text, AppFont::body(), width() - 2 * padding);
}

std::pair<int, int> ChatBubble::selection() const
{
    // The anchor is -1 until the first press or select-all.
    if (m_anchor < 0)
        return {0, 0};
    // An anchor of 9 and a position of 4 give {4, 9}, so selectedText() takes 5 characters from 4.
    return {std::min(m_anchor, m_position), std::max(m_anchor, m_position)};
}

} // namespace varnelle
