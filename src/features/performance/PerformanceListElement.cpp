/*
 * Presents the performance list to screen readers, with the list as one accessible widget and its
 * rows as child elements. child() is where elements come into being: it finds the row, registers
 * an element under the row's key and remembers the identifier in m_ids, so asking again for that
 * key gives the same element. childAt() and focusChild() turn a screen point or the current index
 * into a row number and go through child(). An element looks its row up by key whenever it is
 * asked about it, so its answers follow the model.
 */
#include "features/performance/PerformanceListElement.h"

#include "features/performance/PerformanceListView.h"
#include "ui/accessibility/AccessibleView.h"

#include <QPointer>

namespace varnelle {

namespace {

using ListedRow = PerformanceListModel::Row;

// One row for a screen reader: a list item named as the row reads, its pick as its checked
// state, an application that opens as expandable and expanded or collapsed, focused only while
// the list has the keyboard. It follows its row by key wherever the row moves.
class PerformanceRowElement : public AccessibleViewChild<PerformanceListView>,
                              public QAccessibleActionInterface {
public:
    PerformanceRowElement(PerformanceListView* view, std::string key)
        : AccessibleViewChild(view), m_key(std::move(key))
    {
    }

    // Searches by key on each call, since a stored position would go stale as soon as a sample
    // moved the row. None means the view is gone or no listed row has the key.
    std::optional<int> index() const
    {
        return m_view ? m_view->rows()->rowOfKey(m_key) : std::nullopt;
    }
    const ListedRow* row() const
    {
        const auto at = index();
        return at ? m_view->rows()->row(*at) : nullptr;
    }

    bool isValid() const override { return row() != nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const auto* r = row();
        if (!r)
            return {};
        switch (t) {
        case QAccessible::Name:
            return PerformanceListModel::accessibleText(*r);
        case QAccessible::Description:
            return PerformanceListModel::accessibleDescription(*r);
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        const auto at = index();
        if (!at)
            return {};
        // visualRect() answers in viewport coordinates and a reader needs screen ones, so the
        // corner is mapped and the size kept.
        const QRect r = m_view->visualRect(m_view->rows()->index(*at));
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto at = index();
        const auto* r = row();
        // row() makes the same lookup as index(), so past this check `at` holds a value and can be
        // dereferenced.
        if (!r) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == *at;
        if (r->selectionID) {
            s.selectable = true;
            s.selected = r->picked;
            s.checkable = true;
            s.checked = r->picked;
        }
        if (r->kind == ListedRow::Kind::app && !r->group.processes.empty()) {
            s.expandable = true;
            s.expanded = r->expanded;
            s.collapsed = !r->expanded;
        }
        // A row the page has scrolled away is not on screen.
        const QRect drawn = m_view->visualRect(m_view->rows()->index(*at));
        // Both areas are in viewport coordinates. visibleRegion() leaves out what parent widgets
        // clip, which matters because the page does the scrolling, not the list.
        if (!m_view->isVisible() || !m_view->viewport()->visibleRegion().intersects(drawn))
            s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: the action interface is a second
        // base, so its address differs from that of the whole object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        const auto* r = row();
        if (!r)
            return {};
        QStringList names;
        if (r->selectionID)
            names << toggleAction();
        names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override
    {
        const auto at = index();
        if (!at)
            return;
        if (name == toggleAction()) {
            m_view->activate(*at, PerformanceRowLayout::Control::pick);
        } else if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            // NoUpdate moves the current row without changing the selection, so giving a row the
            // focus does not pick it.
            m_view->selectionModel()->setCurrentIndex(m_view->rows()->index(*at),
                                                      QItemSelectionModel::NoUpdate);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::string m_key;
};

} // namespace

PerformanceListElement::PerformanceListElement(PerformanceListView* view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

PerformanceListElement::~PerformanceListElement()
{
    // Qt's accessibility cache holds the registered elements by identifier, so they are deleted
    // through it. The loop needs only the identifiers, not the view or its rows.
    for (const auto& [key, id] : m_ids)
        QAccessible::deleteAccessibleInterface(id);
}

PerformanceListView* PerformanceListElement::view() const
{
    return static_cast<PerformanceListView*>(widget());
}

int PerformanceListElement::childCount() const
{
    return view()->rows()->rowCount();
}

QAccessibleInterface* PerformanceListElement::child(int index) const
{
    const auto* r = view()->rows()->row(index);
    if (!r)
        return nullptr;
    // Sweeps before the new entry is added, so the map passes the limit by at most one entry until
    // the next call.
    forgetGoneRows();
    auto& id = m_ids[r->key];
    // A new key gets a zero identifier from operator[]. Registration never gives zero, so zero
    // marks an element still to be made.
    if (!id)
        id = QAccessible::registerAccessibleInterface(new PerformanceRowElement(view(), r->key));
    return QAccessible::accessibleInterface(id);
}

int PerformanceListElement::indexOfChild(const QAccessibleInterface* child) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    // The identifier leads to the key and the key to the row's present position. A remembered
    // element whose row has left the list gives -1.
    for (const auto& [key, known] : m_ids)
        if (known == id)
            return view()->rows()->rowOfKey(key).value_or(-1);
    return -1;
}

QAccessibleInterface* PerformanceListElement::childAt(int x, int y) const
{
    const auto index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* PerformanceListElement::focusChild() const
{
    const auto current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

void PerformanceListElement::forgetGoneRows() const
{
    // With 20 rows, up to 52 entries stay, and the sweep runs once there are 53. The slack spares
    // child() a lookup of each remembered key on every call.
    if (m_ids.size() <= static_cast<std::size_t>(childCount()) + 32)
        return;
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        if (view()->rows()->rowOfKey(it->first)) {
            ++it;
        } else {
            QAccessible::deleteAccessibleInterface(it->second);
            it = m_ids.erase(it);
        }
    }
}

} // namespace varnelle
