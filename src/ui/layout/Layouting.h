#pragma once

#include <QBoxLayout>
#include <QMargins>

#include <initializer_list>
#include <variant>
#include <vector>

class QLayout;
class QWidget;

namespace varnelle {

// The one way a screen lays its widgets out in rows and columns, written as what it shows:
//
//     Layouting::Column{title, Layouting::Row{icon, name, Layouting::Stretch{}, size},
//                       Layouting::Space{8}, actions}
//         .spacing(12)
//         .attachTo(card);
//
// A row or column has no margins and no spacing unless it says so. A widget that is null is
// left out, so a part shown only sometimes can be written in place. The names are written
// qualified, never through a using-directive at file scope, which a batched build would carry
// into the next source.
namespace Layouting {

// Spare room, shared between the stretches of a row or column by their factors.
struct Stretch {
    int factor = 1;
};

// A fixed gap of `size` pixels.
struct Space {
    int size = 0;
};

class Row;
class Column;

// One entry of a row or column: a widget, a nested row or column (or any layout), a stretch
// or a gap. A widget may take a share of the spare room and an alignment in its cell, as
// `{widget, 1}` or `{widget, 0, Qt::AlignTop}`.
class Item {
public:
    Item(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {})
        : m_entry(widget), m_stretch(stretch), m_alignment(alignment)
    {
    }
    Item(QLayout* layout) : m_entry(layout) {}
    Item(const Row& row);
    Item(const Column& column);
    Item(Stretch stretch) : m_entry(stretch) {}
    Item(Space space) : m_entry(space) {}

    void addTo(QBoxLayout& layout) const;

private:
    std::variant<QWidget*, QLayout*, Stretch, Space> m_entry;
    int m_stretch = 0;
    Qt::Alignment m_alignment;
};

// What a row and a column share; Row and Column say which way it runs.
class Box {
public:
    Box& spacing(int pixels);
    Box& margins(int left, int top, int right, int bottom);
    // Where the entries sit when the layout has more room than they take.
    Box& align(Qt::Alignment alignment);

    // Installs the layout on `host` (which must have none yet) and returns it.
    QBoxLayout* attachTo(QWidget* host) const;
    // A new plain widget holding the layout.
    QWidget* emerge(QWidget* parent = nullptr) const;
    // The layout on its own, for a parent layout or widget to take.
    QBoxLayout* layout() const;

protected:
    Box(QBoxLayout::Direction direction, std::initializer_list<Item> items);

private:
    QBoxLayout* fill(QBoxLayout* layout) const;

    QBoxLayout::Direction m_direction; // LeftToRight or TopToBottom
    std::vector<Item> m_items;
    int m_spacing = 0;
    QMargins m_margins;
    Qt::Alignment m_alignment;
};

// Entries side by side, leading to trailing.
class Row : public Box {
public:
    Row(std::initializer_list<Item> items = {});
    Row& spacing(int pixels) { return static_cast<Row&>(Box::spacing(pixels)); }
    Row& margins(int left, int top, int right, int bottom)
    {
        return static_cast<Row&>(Box::margins(left, top, right, bottom));
    }
    Row& align(Qt::Alignment alignment) { return static_cast<Row&>(Box::align(alignment)); }
    QHBoxLayout* attachTo(QWidget* host) const
    {
        return static_cast<QHBoxLayout*>(Box::attachTo(host));
    }
    QHBoxLayout* layout() const { return static_cast<QHBoxLayout*>(Box::layout()); }
};

// Entries one above the other, top to bottom.
class Column : public Box {
public:
    Column(std::initializer_list<Item> items = {});
    Column& spacing(int pixels) { return static_cast<Column&>(Box::spacing(pixels)); }
    Column& margins(int left, int top, int right, int bottom)
    {
        return static_cast<Column&>(Box::margins(left, top, right, bottom));
    }
    Column& align(Qt::Alignment alignment) { return static_cast<Column&>(Box::align(alignment)); }
    QVBoxLayout* attachTo(QWidget* host) const
    {
        return static_cast<QVBoxLayout*>(Box::attachTo(host));
    }
    QVBoxLayout* layout() const { return static_cast<QVBoxLayout*>(Box::layout()); }
};

// Shows or hides `widget`; true when that changed what its layout holds (the caller then
// asks the page around it to lay out again).
bool setShown(QWidget* widget, bool shown);

} // namespace Layouting

} // namespace varnelle
