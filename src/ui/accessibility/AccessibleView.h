#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace varnelle {

// What a view that paints its own children (a list's rows, a map's tiles) gives a screen
// reader: the view's own element, installed through a factory, and one element per child.

// The interface factory for one kind of view: a widget of type View is read through an Element
// made from it (the view's own element, which names its painted children).
template <typename View, typename Element>
QAccessibleInterface* accessibleViewFactory(const QString& /*className*/, QObject* object)
{
    if (auto* view = qobject_cast<View*>(object))
        return new Element(view);
    return nullptr;
}

// Installs that factory once per process; later calls do nothing. A view calls it when built,
// before anything asks for its element, since Qt keeps the first interface it makes.
template <typename View, typename Element> void installAccessibleViewFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleViewFactory<View, Element>);
        return true;
    }();
    (void)installed;
}

// The base of a painted child's element: no object and no children of its own, its view's
// window and element as its window and parent while the view lives, and words it does not
// take. The child says what it is (name, role, state, place) itself.
template <typename View> class AccessibleViewChild : public QAccessibleInterface {
public:
    explicit AccessibleViewChild(View* view) : m_view(view) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<View> m_view;
};

} // namespace varnelle
