#pragma once

#include "ui/theme/ThemeColors.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace varnelle {

class AccessibilityPreferences;

// The point in a widget tree that sets the palette (and the accessibility preferences) for
// everything below it. A widget finds its palette by walking up its parents to the nearest
// host; outside any host it draws with the dark palette and the shared preferences. The host
// also gives its root the matching QPalette, so Qt's own widgets inside (labels, scroll
// areas, line edits) follow the theme, and every widget below hears a PaletteChange.
class ThemeHost : public QObject {
    Q_OBJECT
public:
    // Makes `root` a host (or returns the host it already is) with the given palette.
    static ThemeHost* install(QWidget* root, const ThemeColors& colors = ThemeColors::dark());
    // The host of the widget's nearest ancestor (or the widget itself) that is a root.
    static ThemeHost* find(const QWidget* widget);

    static const ThemeColors& colorsFor(const QWidget* widget);
    static AccessibilityPreferences& accessibilityFor(const QWidget* widget);
    // The theme's colours in Qt's roles.
    static QPalette qtPalette(const ThemeColors& colors);

    const ThemeColors& colors() const { return m_colors; }
    // Repaints the whole subtree when the palette differs.
    void setColors(const ThemeColors& colors);

    AccessibilityPreferences& accessibility() const;
    void setAccessibility(AccessibilityPreferences* preferences);

    QWidget* root() const { return m_root; }

    ~ThemeHost() override;

signals:
    void colorsChanged();

private:
    explicit ThemeHost(QWidget* root, const ThemeColors& colors);
    void repaintAll();

    QPointer<QWidget> m_root;
    const QWidget* m_rootKey; // the root's entry among the hosts, kept past the root's end
    ThemeColors m_colors;
    QPointer<AccessibilityPreferences> m_accessibility;
};

// Shorthands for painting code.
inline const ThemeColors& themeColors(const QWidget* widget)
{
    return ThemeHost::colorsFor(widget);
}
AccessibilityPreferences& accessibility(const QWidget* widget);

} // namespace varnelle
