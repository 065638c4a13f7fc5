/*
 * Keeps a widget in step with its look, repainting on font, style, palette and transparency
 * changes and passing on motion changes, and decides when focus shows a ring.
 */
#include "ui/ThemedWidget.h"

#include "ui/AccessibleElement.h"

#include <QEvent>

namespace varnelle {

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent)
{
    installAccessibleElements();
}

void ThemedWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AccessibilityPreferences* prefs = &preferences();
    // Showing again with the same preferences object must not connect twice, or each change would
    // be handled twice.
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
        // A new font or style can alter the size hint, so the layout must ask again; a palette
        // cannot.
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

bool focusRingReason(Qt::FocusReason reason, bool showingBefore)
{
    switch (reason) {
    case Qt::MouseFocusReason:
        return false;
    case Qt::ActiveWindowFocusReason:
    // Focus returning with the window or from a popup keeps the ring as it was.
    case Qt::PopupFocusReason:
        return showingBefore;
    default:
        return true;
    }
}

} // namespace varnelle
