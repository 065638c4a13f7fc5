/*
 * Gives a widget tree its palette and accessibility preferences through a QObject attached to the
 * tree's root. Lookups climb from a widget through its parents, and the nearest host wins; without
 * one they fall back to the dark palette and the shared preferences. Changing either setting on a
 * host schedules a repaint of its whole tree.
 */
#include "ui/ThemeHost.h"

#include "ui/AccessibilityPreferences.h"

namespace varnelle {

namespace {
constexpr const char* kHostName = "varnelle-theme-host";
}

ThemeHost::ThemeHost(QWidget* root, const ThemeColors& colors)
    : QObject(root), m_root(root), m_colors(colors)
{
    setObjectName(kHostName);
}

ThemeHost* ThemeHost::install(QWidget* root, const ThemeColors& colors)
{
    if (!root)
        return nullptr;
    // Keeps one host per root: installing again recolours the existing host, so pointers and
    // connections to it stay good.
    if (auto* existing = root->findChild<ThemeHost*>(kHostName, Qt::FindDirectChildrenOnly)) {
        existing->setColors(colors);
        return existing;
    }
    auto* host = new ThemeHost(root, colors);
    root->update();
    return host;
}

ThemeHost* ThemeHost::find(const QWidget* widget)
{
    // Starts at the widget itself and looks at direct children only, so a host installed deeper
    // down does not answer for the widgets above it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = w->findChild<ThemeHost*>(kHostName, Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

const ThemeColors& ThemeHost::colorsFor(const QWidget* widget)
{
    // The reference points into the host: it changes in place with setColors() and must not
    // outlive the host.
    if (const ThemeHost* host = find(widget))
        return host->m_colors;
    return ThemeColors::dark();
}

AccessibilityPreferences& ThemeHost::accessibilityFor(const QWidget* widget)
{
    if (const ThemeHost* host = find(widget))
        return host->accessibility();
    return AccessibilityPreferences::shared();
}

void ThemeHost::setColors(const ThemeColors& colors)
{
    if (colors == m_colors)
        return;
    // Stored before the repaint and the signal, so slots that ask for the colours get the new
    // ones.
    m_colors = colors;
    repaintAll();
    emit colorsChanged();
}

AccessibilityPreferences& ThemeHost::accessibility() const
{
    if (m_accessibility)
        return *m_accessibility;
    // The search starts above the root. Starting at the root would find this same host and recurse
    // without end.
    if (m_root)
        if (const ThemeHost* outer = find(m_root->parentWidget()))
            return outer->accessibility();
    return AccessibilityPreferences::shared();
}

void ThemeHost::setAccessibility(AccessibilityPreferences* preferences)
{
    // Otherwise the replaced preferences would go on repainting this tree. Passing null returns
    // the host to the outer or shared preferences.
    if (m_accessibility)
        disconnect(m_accessibility, nullptr, this, nullptr);
    m_accessibility = preferences;
    if (preferences) {
        // Every surface redraws when the look changes (opaque panels, still glows).
        connect(preferences, &AccessibilityPreferences::reduceTransparencyChanged, this,
                &ThemeHost::repaintAll);
        connect(preferences, &AccessibilityPreferences::reduceMotionChanged, this,
                &ThemeHost::repaintAll);
    }
    repaintAll();
}

void ThemeHost::repaintAll()
{
    if (!m_root)
        return;
    m_root->update();
    for (QWidget* child : m_root->findChildren<QWidget*>())
        child->update();
}

AccessibilityPreferences& accessibility(const QWidget* widget)
{
    return ThemeHost::accessibilityFor(widget);
}

} // namespace varnelle
