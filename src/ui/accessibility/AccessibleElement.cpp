#include "ui/accessibility/AccessibleElement.h"

#include <QAbstractButton>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QShowEvent>
#include <QWidget>

#include <utility>
#include <vector>

namespace varnelle {

namespace {

// The widgets marked as covering what lies beneath them, in every window.
std::vector<QPointer<QWidget>>& covers()
{
    static std::vector<QPointer<QWidget>> all;
    return all;
}

} // namespace

void markCoversWhatLiesBeneath(QWidget* cover)
{
    auto& all = covers();
    std::erase_if(all, [](const QPointer<QWidget>& c) { return c.isNull(); });
    all.emplace_back(cover);
}

bool isOutOfSight(const QWidget* widget)
{
    const QWidget* window = widget->window();
    // The part of the widget its ancestors show: a view's viewport hides what is scrolled away.
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* p = widget->parentWidget(); p && p != window; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    shown &= window->rect();
    if (shown.isEmpty())
        return true;
    QRegion left(shown);
    for (const QPointer<QWidget>& cover : covers()) {
        if (!cover || cover == widget || cover->window() != window || !cover->isVisible() ||
            cover->isAncestorOf(widget))
            continue;
        const QRegion mask = cover->mask().isEmpty() ? QRegion(cover->rect()) : cover->mask();
        left -= mask.translated(cover->mapTo(window, QPoint(0, 0)));
    }
    return left.isEmpty();
}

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
        else if (widget()->isVisible() && isOutOfSight(widget()))
            s.offscreen = true;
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
        const QAccessible::Role r = info().role;
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled() &&
            (r == QAccessible::Button || r == QAccessible::RadioButton))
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

// Marks a shown widget nothing of which is in sight as off screen: a reader's list of what shows,
// and its flat review, leave it out.
void markWhetherInSight(const QWidget* widget, QAccessible::State& state)
{
    if (!state.invisible && widget->isVisible() && !widget->isWindow() && isOutOfSight(widget))
        state.offscreen = true;
}

// A plain widget (a container of others), described as Qt describes it, not showing while out
// of sight.
class PlainElement : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        markWhetherInSight(widget(), s);
        return s;
    }
};

// A button that draws itself, described as Qt describes a button (a push button, a check box or
// one of a group of radio buttons, with Qt's press and toggle), not showing while out of sight.
class ButtonElement : public QAccessibleWidget {
public:
    explicit ButtonElement(QAbstractButton* button) : QAccessibleWidget(button)
    {
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)")
                                                   : QStringLiteral("clicked()"));
    }

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QAccessible::Role role() const override
    {
        const QAbstractButton* b = button();
        if (!b->isCheckable())
            return QAccessible::Button;
        return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QString text(QAccessible::Text t) const override
    {
        QString words;
        if (t == QAccessible::Name) {
            words = widget()->accessibleName();
            if (words.isEmpty())
                words = withoutShortcutMark(button()->text());
        } else if (t == QAccessible::Accelerator) {
            words = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        return words.isEmpty() ? QAccessibleWidget::text(t) : words;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        s.pressed = b->isDown();
        if (const auto* push = qobject_cast<const QPushButton*>(b))
            s.defaultButton = push->isDefault();
        markWhetherInSight(widget(), s);
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (button()->isCheckable())
                names << toggleAction();
            if (role() != QAccessible::RadioButton)
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (!widget()->isEnabled())
            return;
        if (name == pressAction())
            button()->animateClick();
        else if (name == toggleAction())
            button()->toggle();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction())
            return {button()->shortcut().toString()};
        return {};
    }

private:
    // "&Save" reads "Save"; "&&" is one "&".
    static QString withoutShortcutMark(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                    out += text[++i];
                continue;
            }
            out += text[i];
        }
        return out;
    }
};

// The first class of Qt's own in the widget's lineage: what Qt would describe it as.
QByteArray qtClassOf(const QObject* object)
{
    for (const QMetaObject* m = object->metaObject(); m; m = m->superClass()) {
        const QByteArray name(m->className());
        if (!name.startsWith("varnelle::"))
            return name;
    }
    return {};
}

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (dynamic_cast<AccessibleSource*>(widget))
        return new Element(widget);
    // The widgets the application draws itself, and the plain widgets that hold them, tell a
    // reader they are not showing when they are out of sight, whatever kind they are; Qt's own
    // controls (a text field, a list, a scroll area) stay Qt's.
    if (widget->isWindow())
        return nullptr;
    const QByteArray kind = qtClassOf(widget);
    if (kind == "QWidget")
        return new PlainElement(widget);
    if (kind == "QAbstractButton")
        return new ButtonElement(static_cast<QAbstractButton*>(widget));
    return nullptr;
}

} // namespace

SpokenWords::SpokenWords(QAccessible::Role role, QWidget* parent) : QWidget(parent), m_role(role)
{
    installAccessibleElements();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void SpokenWords::setWords(const QString& words)
{
    if (words == m_words)
        return;
    m_words = words;
    notifyAccessibleChange(this, QAccessible::NameChanged);
    if (m_role == QAccessible::Notification)
        m_status.wordsChanged(m_words);
}

void SpokenWords::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_role == QAccessible::Notification && !event->spontaneous())
        m_status.shown(m_words);
}

AccessibleInfo SpokenWords::accessibleInfo() const
{
    AccessibleInfo info;
    // Its words reach a reader through the live region; in the page they read as text.
    info.role = m_role == QAccessible::Notification ? QAccessible::StaticText : m_role;
    info.name = m_words;
    info.hidden = m_words.isEmpty();
    return info;
}

void installAccessibleElements()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    installReturnActivation();
}

namespace {
AccessibleEventObserver g_observer = nullptr;

void deliver(QAccessibleEvent& event)
{
    if (g_observer)
        g_observer(&event);
    QAccessible::updateAccessibility(&event);
}
} // namespace

bool accessibleEventsHeard()
{
    return QAccessible::isActive() || g_observer;
}

void sendAccessibleEvent(QAccessibleEvent& event)
{
    deliver(event);
}

AccessibleEventObserver setAccessibleEventObserver(AccessibleEventObserver observer)
{
    return std::exchange(g_observer, observer);
}

void notifyAccessibleChange(QWidget* widget, QAccessible::Event event)
{
    if (!widget || (!QAccessible::isActive() && !g_observer))
        return;
    sendAccessibleChange(widget, event);
}

void sendAccessibleChange(QWidget* widget, QAccessible::Event event)
{
    if (!widget)
        return;
    // Value and state changes travel as their own event classes: a listener reads the new
    // value, or which states to read again, from them.
    if (event == QAccessible::ValueChanged) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QAccessibleValueInterface* value = iface ? iface->valueInterface() : nullptr;
        QAccessibleValueChangeEvent change(
            widget, value ? value->currentValue()
                          : QVariant(iface ? iface->text(QAccessible::Value) : QString()));
        deliver(change);
        return;
    }
    if (event == QAccessible::StateChanged) {
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent change(widget, changed);
        deliver(change);
        return;
    }
    QAccessibleEvent e(widget, event);
    deliver(e);
}

void reportAccessibleEvent(QWidget* widget, QAccessible::Event event)
{
    if (!widget || !g_observer)
        return;
    QAccessibleEvent e(widget, event);
    g_observer(&e);
}

void sendAccessibleFocus(QWidget* list, int child)
{
    if (!list || child < 0)
        return;
    QAccessibleEvent focus(list, QAccessible::Focus);
    focus.setChild(child);
    deliver(focus);
}

namespace {

// Return and Enter press a focused button (the one the keys go to) as Space does: the same key
// events reach the button as Space's would, so a toggle toggles, a held key presses once and a
// button that reads its keys itself sees what it expects.
class ReturnPressesButtons : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (event->type() == QEvent::KeyPress) {
            if (!button || !button->isEnabled())
                return false;
            if (!key->isAutoRepeat())
                m_pressed = button;
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                            key->isAutoRepeat());
            QCoreApplication::sendEvent(button, &space);
            return true;
        }
        // The release goes to the button the press went to, wherever the focus is now.
        if (!m_pressed || (button && button != m_pressed))
            return false;
        QPointer<QAbstractButton> pressed = m_pressed;
        m_pressed = nullptr;
        QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(pressed, &space);
        return true;
    }

private:
    QPointer<QAbstractButton> m_pressed;
};

} // namespace

void installReturnActivation()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(
        new ReturnPressesButtons(QCoreApplication::instance()));
}

} // namespace varnelle
