#include "ui/theme/FocusIndicator.h"

#include "ui/accessibility/AccessibleElement.h"
#include "ui/accessibility/FocusInView.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemeHost.h"
#include "ui/theme/ThemedWidget.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace varnelle {

namespace {
constexpr const char* kOwnRing = "varnelleDrawsOwnFocusRing";
constexpr const char* kRadius = "varnelleFocusRingRadius";
// On a dialog's window: the control that took its first focus since it was shown (0 once that
// control has let it go); absent until then.
constexpr const char* kOpeningFocus = "varnelleOpeningFocus";
// On a control: the keyboard was handed to it while its window was not active.
constexpr const char* kHandedKeyboard = "varnelleHandedKeyboard";

bool isDialogWindow(const QWidget* window)
{
    return window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet;
}

// Focus that leaves for another window or a popup comes back as it was.
bool leavesForAWhile(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
// The ring stands this far outside the control, so it never covers the control's own edge.
constexpr int kGap = 3;
} // namespace

// The drawn ring: a sibling of the control, above it, taking no clicks, and no element for a
// screen reader (the control itself has focus and speaks).
class FocusIndicator::Ring : public QWidget, public AccessibleSource {
public:
    explicit Ring(QWidget* parent) : QWidget(parent)
    {
        installAccessibleElements();
        setObjectName(QStringLiteral("varnelleFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QPointer<QWidget> control;
    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.hidden = true;
        return info;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!control)
            return;
        QPainter p(this);
        const QVariant radius = control->property(kRadius);
        const double r = radius.isValid() ? radius.toDouble() + kGap : 8 + kGap;
        PaintKit::drawFocusRing(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r,
                                themeColors(control).accentText);
    }
};

FocusIndicator::FocusIndicator(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

FocusIndicator::~FocusIndicator()
{
    delete m_ring.data();
}

FocusIndicator* FocusIndicator::of(const QWidget* widget)
{
    return ThemeHost::focusIndicatorFor(widget);
}

bool FocusIndicator::hasKeyboardFocus(const QWidget* control)
{
    const FocusIndicator* indicator = of(control);
    return indicator && indicator->isKeyboardFocus(control);
}

void FocusIndicator::markDrawsOwnRing(QWidget* control)
{
    if (control)
        control->setProperty(kOwnRing, true);
}

bool FocusIndicator::drawsOwnRing(const QWidget* control)
{
    return control && control->property(kOwnRing).toBool();
}

void FocusIndicator::setRingRadius(QWidget* control, double radius)
{
    if (control)
        control->setProperty(kRadius, radius);
}

bool FocusIndicator::takesOpeningFocus(QWidget* control, Qt::FocusReason reason)
{
    if (!control || reason != Qt::ActiveWindowFocusReason)
        return false;
    QWidget* window = control->window();
    if (!isDialogWindow(window))
        return false;
    const QVariant opening = window->property(kOpeningFocus);
    const auto self = reinterpret_cast<quintptr>(control);
    if (!opening.isValid()) {
        window->setProperty(kOpeningFocus, QVariant::fromValue(self));
        return true;
    }
    return opening.value<quintptr>() == self;
}

void FocusIndicator::handKeyboardTo(QWidget* control)
{
    if (control)
        control->setProperty(kHandedKeyboard, true);
}

bool FocusIndicator::takesHandedKeyboard(QWidget* control, Qt::FocusReason reason)
{
    if (!control || !control->property(kHandedKeyboard).toBool())
        return false;
    if (reason == Qt::MouseFocusReason) {
        control->setProperty(kHandedKeyboard, QVariant());
        return false;
    }
    // Every watcher of this focus (the shared ring, a control's own) reads it; it is spent once
    // they all have.
    QTimer::singleShot(0, control, [guarded = QPointer<QWidget>(control)] {
        if (guarded)
            guarded->setProperty(kHandedKeyboard, QVariant());
    });
    return true;
}

QWidget* FocusIndicator::target() const
{
    return m_ring && m_ring->isVisible() ? m_target.data() : nullptr;
}

bool FocusIndicator::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && watched->isWidgetType()) {
        // A dialog shown (again) gives its first focus afresh.
        if (auto* window = static_cast<QWidget*>(watched);
            window->isWindow() && isDialogWindow(window) && of(window) == this)
            window->setProperty(kOpeningFocus, QVariant());
    }
    // Controls below a host of another indicator (another window's, a test's) are its own.
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched->isWidgetType() &&
        of(static_cast<QWidget*>(watched)) != this)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::FocusIn && watched->isWidgetType()) {
        auto* control = static_cast<QWidget*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool keyboard = focusRingReason(control, reason, control == m_keyboardTarget);
        m_keyboardTarget = keyboard ? control : nullptr;
        if (keyboard && !control->isWindow() && !drawsOwnRing(control))
            show(control);
        else
            hide();
        // A window coming back to the front leaves its scroll where the person left it.
        if (!control->isWindow() &&
            (!leavesForAWhile(reason) || takesOpeningFocus(control, reason)))
            keepInView(control, keyboard);
    } else if (type == QEvent::FocusOut && watched->isWidgetType()) {
        auto* control = static_cast<QWidget*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (!leavesForAWhile(reason)) {
            QWidget* window = control->window();
            if (window->property(kOpeningFocus).value<quintptr>() ==
                reinterpret_cast<quintptr>(control))
                window->setProperty(kOpeningFocus, QVariant::fromValue(quintptr(0)));
        }
        if (watched == m_target) {
            // Leaving for another window or a popup keeps the ring for when focus comes back.
            if (!leavesForAWhile(reason))
                m_keyboardTarget = nullptr;
            hide();
        }
    } else if (watched == m_target) {
        switch (type) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::EnabledChange:
            hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FocusIndicator::keepInView(QWidget* control, bool keyboard)
{
    const auto need = keyboard ? FocusInView::Need::whole : FocusInView::Need::some;
    FocusInView::bringIntoView(control, need);
    // A control focused as its page is built is placed once the page's layout has run.
    QPointer<QWidget> focused(control);
    QTimer::singleShot(0, control, [focused, need] {
        if (focused && focused->hasFocus())
            FocusInView::bringIntoView(focused, need);
    });
}

void FocusIndicator::show(QWidget* control)
{
    m_target = control;
    QWidget* parent = control->parentWidget();
    if (!m_ring || m_ring->parentWidget() != parent) {
        delete m_ring.data();
        m_ring = new Ring(parent);
    }
    m_ring->control = control;
    follow();
}

void FocusIndicator::hide()
{
    if (m_ring)
        m_ring->hide();
    m_target = nullptr;
}

void FocusIndicator::follow()
{
    if (!m_ring || !m_target || m_ring->parentWidget() != m_target->parentWidget())
        return;
    if (!m_target->isVisible()) {
        m_ring->hide();
        return;
    }
    // Outside the control where the parent leaves room, inside the parent's edge where not,
    // so every side of the ring stays in sight.
    const QRect wanted = m_target->geometry()
                             .adjusted(-kGap, -kGap, kGap, kGap)
                             .intersected(m_ring->parentWidget()->rect());
    if (wanted.isEmpty()) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(wanted);
    m_ring->show();
    m_ring->raise();
    m_ring->update();
}

} // namespace varnelle
