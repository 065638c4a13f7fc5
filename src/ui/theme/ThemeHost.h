#pragma once

#include "ui/theme/ThemeColors.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace varnelle {

class AccessibilityPreferences;
class FocusIndicator;

// The point in a widget tree that sets the palette (and the accessibility preferences and the
// focus ring) for everything below it. A widget finds its palette by walking up its parents to
// the nearest host; outside any host it draws with the dark palette, its window's own
// preferences (nothing reduced) and no focus ring. The host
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
    // `widget` must not be null.
    static AccessibilityPreferences& accessibilityFor(const QWidget* widget);
    static FocusIndicator* focusIndicatorFor(const QWidget* widget);
    // The theme's colours in Qt's roles.
    static QPalette qtPalette(const ThemeColors& colors);

    const ThemeColors& colors() const { return m_colors; }
    // Repaints the whole subtree when the palette differs.
    void setColors(const ThemeColors& colors);

    // The preferences set here, else the outer host's, else the host's own (nothing reduced).
    AccessibilityPreferences& accessibility() const;
    void setAccessibility(AccessibilityPreferences* preferences);
    // The ring set here, else the outer host's; null without one.
    FocusIndicator* focusIndicator() const;
    void setFocusIndicator(FocusIndicator* indicator);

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
    AccessibilityPreferences* m_ownAccessibility; // a child of the host
    QPointer<FocusIndicator> m_focusIndicator;
};

// Shorthands for painting code.
inline const ThemeColors& themeColors(const QWidget* widget)
{
    return ThemeHost::colorsFor(widget);
}
AccessibilityPreferences& accessibility(const QWidget* widget);

} // namespace varnelle
