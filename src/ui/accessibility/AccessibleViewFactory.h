#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

namespace varnelle {

// The interface factory for one kind of view: a widget of type View is read through an Element
// made from it (a list's or map's own element, which names its painted children).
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

} // namespace varnelle
