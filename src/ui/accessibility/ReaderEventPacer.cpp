#include "ui/accessibility/ReaderEventPacer.h"

#include "ui/accessibility/AccessibleElement.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace varnelle {

namespace {

constexpr unsigned kindIndex(unsigned kind)
{
    return kind == 1 ? 0 : kind == 2 ? 1 : 2;
}

QAccessible::Event eventOf(unsigned kind)
{
    return kind == 1   ? QAccessible::NameChanged
           : kind == 2 ? QAccessible::DescriptionChanged
                       : QAccessible::ValueChanged;
}

QString nameOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// A value change means something to a reader only for an element that has a value to read.
bool hasValue(QAccessibleInterface* iface)
{
    return iface && (iface->valueInterface() || iface->role() == QAccessible::ComboBox);
}

const char* const kLeaving = "varnelle.readerLeaving";

bool leaving(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kLeaving).toBool())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// A component that tells the reader it is not there (a shadow, words not yet given): its
// showing and hiding mean nothing to a reader.
bool absentForReader(const QWidget* widget)
{
    const auto* source = dynamic_cast<const AccessibleSource*>(widget);
    return source && source->accessibleInfo().hidden;
}

} // namespace

ReaderEventPacer::ReaderEventPacer(Clock clock, std::int64_t interval)
    : m_clock(std::move(clock)), m_interval(interval)
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &ReaderEventPacer::sendDue);
    m_next = QAccessible::installUpdateHandler(&ReaderEventPacer::handle);
    s_active = this;
}

ReaderEventPacer::~ReaderEventPacer()
{
    if (s_active == this) {
        QAccessible::installUpdateHandler(m_next);
        s_active = nullptr;
    }
    for (auto& [object, element] : m_elements)
        disconnect(element.gone);
}

std::int64_t ReaderEventPacer::now() const
{
    return m_clock();
}

void ReaderEventPacer::markLeaving(QWidget* widget)
{
    if (widget)
        widget->setProperty(kLeaving, true);
}

void ReaderEventPacer::handle(QAccessibleEvent* event)
{
    if (s_active)
        s_active->take(event);
}

void ReaderEventPacer::forward(QAccessibleEvent* event)
{
    if (m_next) {
        m_next(event);
        return;
    }
    // Qt hands an event to the platform's bridge only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&ReaderEventPacer::handle);
}

ReaderEventPacer::Element& ReaderEventPacer::element(QObject* object)
{
    auto [it, made] = m_elements.try_emplace(object);
    if (made)
        it->second.gone = connect(object, &QObject::destroyed, this,
                                  [this, object] { m_elements.erase(object); });
    return it->second;
}

void ReaderEventPacer::take(QAccessibleEvent* event)
{
    QObject* object = event->object();
    auto* widget = qobject_cast<QWidget*>(object);
    // An event about a part of an element (a list's row), or about no widget, passes as sent.
    if (!widget || event->child() >= 0) {
        if (event->type() == QAccessible::Focus)
            m_toldFocus = {object, event->child()};
        forward(event);
        return;
    }
    // A live region paces its own words, and its new name must reach the reader before the
    // showing that makes the reader speak it.
    if (QAccessibleInterface* iface = event->accessibleInterface();
        iface && iface->role() == QAccessible::Notification) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::NameChanged:
        takeChange(event, widget, name);
        return;
    case QAccessible::DescriptionChanged:
        takeChange(event, widget, description);
        return;
    case QAccessible::ValueChanged:
        takeChange(event, widget, value);
        return;
    case QAccessible::ObjectShow:
        if (!leaving(widget))
            takeShow(event, widget);
        return;
    case QAccessible::ObjectHide:
        if (absentForReader(widget) || leaving(widget))
            return;
        // Hidden with the part around it, which tells the reader for all it holds.
        if (!widget->isWindow() && widget->parentWidget() && !widget->parentWidget()->isVisible())
            return;
        if (widget->isWindow()) {
            forward(event);
            return;
        }
        m_hiddenThisTurn.emplace_back(widget);
        endTurnLater();
        return;
    case QAccessible::Focus:
        // Qt tells a control that loses the keyboard to nothing (its focus cleared, or the
        // control deleted) as if it took it: a reader would speak it once more, or speak an
        // object already gone, before the control that takes the keyboard next.
        if (widget != QApplication::focusWidget())
            return;
        sendWaiting(widget);
        // An element whose keyboard is on one of its parts (a treemap's tile) is heard taking
        // it as that part, once: the part may have been told already as the element took it.
        if (QAccessibleInterface* whole = event->accessibleInterface()) {
            QAccessibleInterface* part = whole->focusChild();
            const int index = part && part != whole ? whole->indexOfChild(part) : -1;
            if (index >= 0) {
                if (m_toldFocus == std::pair<QPointer<QObject>, int>(object, index))
                    return;
                QAccessibleEvent partFocus(object, QAccessible::Focus);
                partFocus.setChild(index);
                m_toldFocus = {object, index};
                forward(&partFocus);
                return;
            }
        }
        m_toldFocus = {object, -1};
        forward(event);
        return;
    case QAccessible::ObjectDestroyed:
        if (auto it = m_elements.find(widget); it != m_elements.end()) {
            disconnect(it->second.gone);
            m_elements.erase(it);
        }
        forward(event);
        return;
    default:
        forward(event);
        return;
    }
}

void ReaderEventPacer::takeChange(QAccessibleEvent* event, QWidget* widget, Kind kind)
{
    if (kind == value && !hasValue(event->accessibleInterface()))
        return;
    const auto known = m_elements.find(widget);
    if (!widget->isVisible()) {
        // Nothing to tell while it is not shown; a reader that read it before hears its new
        // words when it shows again.
        if (known != m_elements.end()) {
            known->second.staleHidden |= kind;
            known->second.waiting &= ~unsigned(kind);
        }
        return;
    }
    // Shown in this turn for the first time: the reader reads its words as it shows.
    if (known == m_elements.end() &&
        std::ranges::any_of(m_shownThisTurn,
                            [widget](const QPointer<QWidget>& w) { return w == widget; }))
        return;
    Element& e = element(widget);
    if (kind == name && e.nameSent && nameOf(widget) == e.spokenName) {
        e.waiting &= ~unsigned(name);
        return;
    }
    const std::int64_t t = now();
    const std::int64_t sent = e.sentAt[kindIndex(kind)];
    // What the keyboard changes where it is (a choice, a value stepped with the arrows) is
    // heard at once.
    const bool focused = widget == QApplication::focusWidget();
    if (!focused && sent >= 0 && t - sent < m_interval) {
        e.waiting |= kind;
        scheduleDue();
        return;
    }
    e.waiting &= ~unsigned(kind);
    e.sentAt[kindIndex(kind)] = t;
    if (kind == name) {
        e.spokenName = nameOf(widget);
        e.nameSent = true;
    }
    forward(event);
}

void ReaderEventPacer::takeShow(QAccessibleEvent* event, QWidget* widget)
{
    if (absentForReader(widget))
        return;
    if (widget->isWindow()) {
        sendWaiting(widget);
        forward(event);
        return;
    }
    m_shownThisTurn.emplace_back(widget);
    endTurnLater();
}

void ReaderEventPacer::endTurnLater()
{
    if (m_turnPending)
        return;
    m_turnPending = true;
    QMetaObject::invokeMethod(this, &ReaderEventPacer::endTurn, Qt::QueuedConnection);
}

void ReaderEventPacer::endTurn()
{
    m_turnPending = false;
    // A part taken off the page is mostly deleted later in the same turn: told once that is
    // done, only what is still there is told it is hidden.
    if (!m_hiddenThisTurn.empty())
        QMetaObject::invokeMethod(
            this,
            [this, hidden = std::exchange(m_hiddenThisTurn, {})] {
                for (const auto& w : hidden) {
                    if (!w || w->isVisible() || leaving(w))
                        continue;
                    QAccessibleEvent hiding(w.data(), QAccessible::ObjectHide);
                    forward(&hiding);
                }
            },
            Qt::QueuedConnection);
    const std::vector<QPointer<QWidget>> shown = std::exchange(m_shownThisTurn, {});
    std::unordered_set<const QWidget*> parts;
    for (const auto& w : shown)
        if (w && w->isVisible() && !absentForReader(w) && !leaving(w))
            parts.insert(w.data());
    std::unordered_set<const QWidget*> told;
    for (const auto& w : shown) {
        if (!w || !parts.contains(w.data()) || !told.insert(w.data()).second)
            continue;
        bool inner = false;
        for (const QWidget* p = w->parentWidget(); p && !inner; p = p->parentWidget())
            inner = parts.contains(p);
        sendWaiting(w);
        if (inner || !w)
            continue;
        QAccessibleEvent showing(w.data(), QAccessible::ObjectShow);
        forward(&showing);
        element(w.data());
    }
}

void ReaderEventPacer::send(QObject* object, Kind kind)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        return;
    Element& e = element(object);
    e.sentAt[kindIndex(kind)] = now();
    if (kind == value) {
        if (!iface->valueInterface())
            return;
        QAccessibleValueChangeEvent change(object, iface->valueInterface()->currentValue());
        forward(&change);
        return;
    }
    if (kind == name) {
        const QString words = iface->text(QAccessible::Name);
        if (e.nameSent && words == e.spokenName)
            return;
        e.spokenName = words;
        e.nameSent = true;
    }
    QAccessibleEvent change(object, eventOf(kind));
    forward(&change);
}

void ReaderEventPacer::sendWaiting(QObject* object)
{
    const auto it = m_elements.find(object);
    if (it == m_elements.end())
        return;
    const unsigned kinds = it->second.waiting | it->second.staleHidden;
    it->second.waiting = 0;
    it->second.staleHidden = 0;
    QPointer<QObject> alive(object);
    for (const Kind kind : {name, description, value})
        if ((kinds & kind) && alive)
            send(object, kind);
}

void ReaderEventPacer::sendDue()
{
    const std::int64_t t = now();
    std::vector<std::pair<QPointer<QObject>, Kind>> due;
    for (auto& [object, e] : m_elements) {
        for (const Kind kind : {name, description, value}) {
            if (!(e.waiting & kind) || t - e.sentAt[kindIndex(kind)] < m_interval)
                continue;
            e.waiting &= ~unsigned(kind);
            auto* w = qobject_cast<QWidget*>(const_cast<QObject*>(object));
            if (w && !w->isVisible())
                e.staleHidden |= kind;
            else
                due.emplace_back(const_cast<QObject*>(object), kind);
        }
    }
    for (const auto& [object, kind] : due)
        if (object)
            send(object, kind);
    scheduleDue();
}

void ReaderEventPacer::scheduleDue()
{
    std::int64_t earliest = -1;
    for (const auto& [object, e] : m_elements)
        for (const Kind kind : {name, description, value})
            if (e.waiting & kind) {
                const std::int64_t at = e.sentAt[kindIndex(kind)] + m_interval;
                earliest = earliest < 0 ? at : std::min(earliest, at);
            }
    if (earliest < 0) {
        m_due.stop();
        return;
    }
    const auto wait = std::max<std::int64_t>(0, earliest - now());
    if (!m_due.isActive() || m_due.remainingTime() > wait)
        m_due.start(static_cast<int>(std::min<std::int64_t>(wait, 60'000)));
}

} // namespace varnelle
