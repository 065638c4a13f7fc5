/*
 * Turns a written description of rows and columns into Qt box layouts. A Box only stores its items
 * and settings until attachTo(), layout() or emerge() builds from them. A nested row or column is
 * different: it is built as soon as it becomes an Item, so its settings must be made before that,
 * and the outer box can be built only once.
 */
#include "ui/layout/Layouting.h"

#include <QWidget>

namespace varnelle::Layouting {

// The nested layout is made without a parent, and addLayout() hands it to the outer layout later.
Item::Item(const Row& row) : m_entry(static_cast<QLayout*>(row.layout())) {}

Item::Item(const Column& column) : m_entry(static_cast<QLayout*>(column.layout())) {}

void Item::addTo(QBoxLayout& layout) const
{
    if (const auto* widget = std::get_if<QWidget*>(&m_entry)) {
        if (*widget)
            layout.addWidget(*widget, m_stretch, m_alignment);
    } else if (const auto* inner = std::get_if<QLayout*>(&m_entry)) {
        // Stretch and alignment are passed on for widgets only; a nested layout is added without
        // them.
        if (*inner)
            layout.addLayout(*inner);
    } else if (const auto* stretch = std::get_if<Stretch>(&m_entry)) {
        layout.addStretch(stretch->factor);
    } else if (const auto* space = std::get_if<Space>(&m_entry)) {
        layout.addSpacing(space->size);
    }
}

Box::Box(QBoxLayout::Direction direction, std::initializer_list<Item> items)
    : m_direction(direction), m_items(items)
{
}

Box& Box::spacing(int pixels)
{
    m_spacing = pixels;
    return *this;
}

Box& Box::margins(int left, int top, int right, int bottom)
{
    m_margins = QMargins(left, top, right, bottom);
    return *this;
}

Box& Box::align(Qt::Alignment alignment)
{
    m_alignment = alignment;
    return *this;
}

QBoxLayout* Box::layout() const
{
    return attachTo(nullptr);
}

QBoxLayout* Box::attachTo(QWidget* host) const
{
    // Made on the host first, as a hand-written layout is, so each widget is the host's child
    // from the moment it is added.
    if (m_direction == QBoxLayout::LeftToRight)
        return fill(new QHBoxLayout(host));
    return fill(new QVBoxLayout(host));
}

// The new widget belongs to `parent`, or to the caller when there is none.
QWidget* Box::emerge(QWidget* parent) const
{
    auto* host = new QWidget(parent);
    attachTo(host);
    return host;
}

QBoxLayout* Box::fill(QBoxLayout* layout) const
{
    // Set even when zero, since Qt would otherwise take margins and spacing from the style.
    layout->setContentsMargins(m_margins);
    layout->setSpacing(m_spacing);
    if (m_alignment)
        layout->setAlignment(m_alignment);
    for (const Item& item : m_items)
        item.addTo(*layout);
    return layout;
}

Row::Row(std::initializer_list<Item> items) : Box(QBoxLayout::LeftToRight, items) {}

Column::Column(std::initializer_list<Item> items) : Box(QBoxLayout::TopToBottom, items) {}

bool setShown(QWidget* widget, bool shown)
{
    // Asks whether the widget would show if its parent did. isVisible() would answer false for
    // everything on a hidden page, and a widget already set to show would count as changed.
    if (widget->isVisibleTo(widget->parentWidget()) == shown)
        return false;
    widget->setVisible(shown);
    return true;
}

} // namespace varnelle::Layouting
