#include "ui/ThemedWidget.h"

namespace varnelle {

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent) {}

void ThemedWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AccessibilityPreferences* prefs = &preferences();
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

} // namespace varnelle
