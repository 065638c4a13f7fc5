/*
 * Connects painted widgets to their accessibility preferences and decides when a focus ring shows.
 * Each show looks the preferences up, follows them if they are new, then calls appeared().
 * FocusRing filters its control's focus events and passes the reason and its previous state
 * through focusRingReason() to get the next state.
 */
#include "ui/theme/ThemedWidget.h"

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/FocusIndicator.h"

#include <QEvent>
#include <QFocusEvent>

namespace varnelle {

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent)
{
    installAccessibleElements();
}

void ThemedWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AccessibilityPreferences* prefs = &preferences();
    // The widget may sit under another host than at its last show. An unchanged object keeps its
    // connections, since connecting again would run the handlers twice.
    if (prefs != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = prefs;
        connect(prefs, &AccessibilityPreferences::reduceMotionChanged, this,
                [this](bool on) { reduceMotionChanged(on); });
        connect(prefs, &AccessibilityPreferences::reduceTransparencyChanged, this,
                [this] { update(); });
    }
    appeared();
}

void ThemedWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // A font or style can alter the size hint, so the layout must measure again; a palette
        // needs only the repaint.
        updateGeometry();
        update();
        break;
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

FocusRing::FocusRing(QWidget* control) : QObject(control), m_control(control)
{
    FocusIndicator::markDrawsOwnRing(control);
    control->installEventFilter(this);
}

bool FocusRing::isShown() const
{
    // m_keyboard can stay true while another window has the focus, so the focus is checked too.
    return m_keyboard && m_control->hasFocus();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control) {
        if (event->type() == QEvent::FocusIn) {
            // After Tab the state is true and survives a window switch; after a click it is false
            // and returns false.
            m_keyboard =
                focusRingReason(m_control, static_cast<QFocusEvent*>(event)->reason(), m_keyboard);
            m_control->update();
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving for another window keeps the ring for when the window comes back.
            const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
            if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
                m_keyboard = false;
            m_control->update();
        }
    }
    return QObject::eventFilter(watched, event);
}

bool focusRingReason(Qt::FocusReason reason, bool showingBefore)
{
    switch (reason) {
    case Qt::MouseFocusReason:
        return false;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return showingBefore;
    default:
        return true;
    }
}

bool focusRingReason(QWidget* control, Qt::FocusReason reason, bool showingBefore)
{
    // Either FocusIndicator answer shows the ring, even where the reason alone would not.
    return FocusIndicator::takesOpeningFocus(control, reason) ||
           FocusIndicator::takesHandedKeyboard(control, reason) ||
           focusRingReason(reason, showingBefore);
}

} // namespace varnelle
