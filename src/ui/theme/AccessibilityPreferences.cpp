/*
 * Resolves each of two settings from an override laid over the desktop's value and signals only
 * when the result changes. Every setter reads both results, stores its input, then lets update()
 * compare and emit.
 */
#include "ui/theme/AccessibilityPreferences.h"

#include "core/settings/DesktopPreferences.h"

namespace varnelle {

AccessibilityPreferences::AccessibilityPreferences(QObject* parent) : QObject(parent) {}

bool AccessibilityPreferences::reduceMotion() const
{
    return m_motionOverride.value_or(m_desktopMotion);
}

bool AccessibilityPreferences::reduceTransparency() const
{
    return m_transparencyOverride.value_or(m_desktopTransparency);
}

void AccessibilityPreferences::follow(DesktopPreferencesSource* desktop)
{
    if (!desktop)
        return;
    const auto take = [this, desktop] {
        setDesktopValues(desktop->current().reduceMotion, desktop->current().reduceTransparency);
    };
    // With this as context, the connection ends when either object dies, so take never runs on a
    // dangling pointer.
    connect(desktop, &DesktopPreferencesSource::changed, this, take);
    take();
}

void AccessibilityPreferences::setDesktopValues(bool reduceMotion, bool reduceTransparency)
{
    // Read before the members are written; afterwards update() would find no difference.
    const bool oldMotion = this->reduceMotion();
    const bool oldTransparency = this->reduceTransparency();
    m_desktopMotion = reduceMotion;
    m_desktopTransparency = reduceTransparency;
    update(oldMotion, oldTransparency);
}

void AccessibilityPreferences::setReduceMotionOverride(std::optional<bool> value)
{
    const bool oldMotion = reduceMotion();
    const bool oldTransparency = reduceTransparency();
    m_motionOverride = value;
    update(oldMotion, oldTransparency);
}

void AccessibilityPreferences::setReduceTransparencyOverride(std::optional<bool> value)
{
    const bool oldMotion = reduceMotion();
    const bool oldTransparency = reduceTransparency();
    m_transparencyOverride = value;
    update(oldMotion, oldTransparency);
}

// Compares results, not inputs: with a motion override of false, the desktop going from false to
// true gives false both times and emits nothing.
void AccessibilityPreferences::update(bool oldMotion, bool oldTransparency)
{
    if (reduceMotion() != oldMotion)
        emit reduceMotionChanged(reduceMotion());
    if (reduceTransparency() != oldTransparency)
        emit reduceTransparencyChanged(reduceTransparency());
}

} // namespace varnelle
