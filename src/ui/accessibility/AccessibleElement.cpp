#include "ui/accessibility/AccessibleElement.h"

#include <QAbstractButton>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

namespace varnelle {

namespace {

class Element : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit Element(QWidget* widget) : QAccessibleWidget(widget) {}

    AccessibleInfo info() const
    {
        if (const auto* source = dynamic_cast<const AccessibleSource*>(widget()))
            return source->accessibleInfo();
        return {};
    }

    QAccessible::Role role() const override { return info().role; }

    QString text(QAccessible::Text t) const override
    {
        const AccessibleInfo i = info();
        switch (t) {
        case QAccessible::Name:
            return i.name;
        case QAccessible::Value:
            return i.value;
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const AccessibleInfo i = info();
        if (i.hidden)
            s.invisible = true;
        if (i.selected) {
            s.selectable = true;
            s.selected = *i.selected;
        }
        if (i.checked) {
            s.checkable = true;
            s.checked = *i.checked;
        }
        if (i.expanded) {
            s.expandable = true;
            s.expanded = *i.expanded;
            s.collapsed = !*i.expanded;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface && info().range)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A button is pressed through the interface as by a click.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled() &&
            info().role == QAccessible::Button)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget());
                button && button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    // Values are shown, not set, by these components.
    QVariant currentValue() const override
    {
        const auto r = info().range;
        return r ? QVariant(r->current) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override
    {
        const auto r = info().range;
        return r ? QVariant(r->maximum) : QVariant();
    }
    QVariant minimumValue() const override
    {
        const auto r = info().range;
        return r ? QVariant(r->minimum) : QVariant();
    }
    QVariant minimumStepSize() const override { return QVariant(); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && dynamic_cast<AccessibleSource*>(widget))
        return new Element(widget);
    return nullptr;
}

} // namespace

void installAccessibleElements()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void notifyAccessibleChange(QWidget* widget, QAccessible::Event event)
{
    if (!widget || !QAccessible::isActive())
        return;
    // A value or state change must travel as its own event type: the bus bridge reads the new
    // value or the changed states from it, and from a plain event it would read past its end
    // and send readers whatever it found there.
    if (event == QAccessible::ValueChanged) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QAccessibleValueInterface* value = iface ? iface->valueInterface() : nullptr;
        // Without a value interface the value is the element's words (a badge's count).
        QAccessibleValueChangeEvent change(widget, value ? value->currentValue()
                                                   : iface
                                                       ? QVariant(iface->text(QAccessible::Value))
                                                       : QVariant());
        QAccessible::updateAccessibility(&change);
        return;
    }
    if (event == QAccessible::StateChanged) {
        // The element's checked or selected state is what changes.
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        QAccessibleStateChangeEvent change(widget, changed);
        QAccessible::updateAccessibility(&change);
        return;
    }
    QAccessibleEvent e(widget, event);
    QAccessible::updateAccessibility(&e);
}

} // namespace varnelle
