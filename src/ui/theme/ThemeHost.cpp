/*
 * Answers which palette, accessibility preferences and focus ring a widget uses, by looking its
 * ancestors up in one process-wide map from root widget to host. A host enters the map in its
 * constructor and leaves it in its destructor. Colours stop at the nearest host, while preferences
 * and the ring are sought outward from host to host until one has its own. Changing colours or
 * preferences ends in repaintAll() for the whole subtree.
 */
#include "ui/theme/ThemeHost.h"

#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/FocusIndicator.h"

#include <unordered_map>

namespace varnelle {

namespace {
constexpr const char* kHostName = "varnelle-theme-host";
constexpr const char* kWindowAccessibility = "varnelle-window-accessibility";

// Each root's host, so that finding a widget's host is a walk up its parents with a lookup at
// each step: every themed widget does it on every paint.
std::unordered_map<const QWidget*, ThemeHost*>& hostsByRoot()
{
    // Built on the first call and used without a lock, so hosts and lookups belong on the GUI
    // thread.
    static std::unordered_map<const QWidget*, ThemeHost*> hosts;
    return hosts;
}

// What a widget outside any host reads: its window's own preferences, made on first ask with
// nothing reduced, and gone with the window.
AccessibilityPreferences& windowAccessibility(const QWidget* widget)
{
    QWidget* window = widget->window();
    if (auto* own = window->findChild<AccessibilityPreferences*>(kWindowAccessibility,
                                                                 Qt::FindDirectChildrenOnly))
        return *own;
    // The window owns the object, and the name set next is what lets the following call find it;
    // unnamed, each call would add another.
    auto* own = new AccessibilityPreferences(window);
    own->setObjectName(kWindowAccessibility);
    return *own;
}
} // namespace

ThemeHost::ThemeHost(QWidget* root, const ThemeColors& colors)
    : QObject(root), m_root(root), m_rootKey(root), m_colors(colors),
      m_ownAccessibility(new AccessibilityPreferences(this))
{
    setObjectName(kHostName);
    hostsByRoot()[root] = this;
    root->setPalette(qtPalette(colors));
}

ThemeHost::~ThemeHost()
{
    // When the root deletes its children, m_root already reads null, so the entry is found by the
    // saved address, which is compared but not dereferenced. An entry that now names another host
    // stays.
    const auto it = hostsByRoot().find(m_rootKey);
    if (it != hostsByRoot().end() && it->second == this)
        hostsByRoot().erase(it);
}

QPalette ThemeHost::qtPalette(const ThemeColors& c)
{
    QPalette pal;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled widgets differ in two ways: text takes faint instead of fg, and the highlight
        // takes border instead of accent.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.faint : c.fg;
        pal.setColor(group, QPalette::Window, c.bg);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Base, c.panel);
        pal.setColor(group, QPalette::AlternateBase, c.surface);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::PlaceholderText, c.faint);
        pal.setColor(group, QPalette::Button, c.surface);
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::BrightText, c.onAccent);
        pal.setColor(group, QPalette::Highlight, disabled ? c.border : c.accent);
        pal.setColor(group, QPalette::HighlightedText, c.onAccent);
        pal.setColor(group, QPalette::Link, c.accentText);
        pal.setColor(group, QPalette::LinkVisited, c.accent2);
        pal.setColor(group, QPalette::ToolTipBase, c.panel);
        pal.setColor(group, QPalette::ToolTipText, c.fg);
        pal.setColor(group, QPalette::Light, c.surfaceHover);
        pal.setColor(group, QPalette::Midlight, c.borderStrong);
        pal.setColor(group, QPalette::Mid, c.border);
        pal.setColor(group, QPalette::Dark, c.bg);
        pal.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return pal;
}

ThemeHost* ThemeHost::install(QWidget* root, const ThemeColors& colors)
{
    if (!root)
        return nullptr;
    // Searching direct children alone keeps a host nested deeper from being taken for this root's.
    // A second install recolours the first host and leaves its preferences and ring as they were.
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
    const auto& hosts = hostsByRoot();
    if (hosts.empty())
        return nullptr;
    // parentWidget() also crosses window borders, so a dialog finds the host of the window it was
    // parented to.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto it = hosts.find(w); it != hosts.end())
            return it->second;
    return nullptr;
}

const ThemeColors& ThemeHost::colorsFor(const QWidget* widget)
{
    if (const ThemeHost* host = find(widget))
        return host->m_colors;
    return ThemeColors::dark();
}

AccessibilityPreferences& ThemeHost::accessibilityFor(const QWidget* widget)
{
    if (const ThemeHost* host = find(widget))
        return host->accessibility();
    return windowAccessibility(widget);
}

FocusIndicator* ThemeHost::focusIndicatorFor(const QWidget* widget)
{
    const ThemeHost* host = find(widget);
    return host ? host->focusIndicator() : nullptr;
}

void ThemeHost::setColors(const ThemeColors& colors)
{
    if (colors == m_colors)
        return;
    // Stored before setPalette(), since PaletteChange handlers run inside that call and may read
    // the colours back through colorsFor().
    m_colors = colors;
    if (m_root)
        m_root->setPalette(qtPalette(colors)); // tells every widget below (PaletteChange)
    repaintAll();
    emit colorsChanged();
}

AccessibilityPreferences& ThemeHost::accessibility() const
{
    if (m_accessibility)
        return *m_accessibility;
    // The search starts at the root's parent, because from the root it would find this same host
    // and recurse without end. With preferences set on a window's host alone, a host on a panel
    // inside returns the window's.
    if (m_root)
        if (const ThemeHost* outer = find(m_root->parentWidget()))
            return outer->accessibility();
    return *m_ownAccessibility;
}

void ThemeHost::setAccessibility(AccessibilityPreferences* preferences)
{
    // Disconnecting first keeps replaced preferences from repainting this subtree, and keeps the
    // same object set twice from being connected twice.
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

FocusIndicator* ThemeHost::focusIndicator() const
{
    if (m_focusIndicator)
        return m_focusIndicator;
    // As in accessibility(), the search begins above the root; a ring that has been destroyed
    // reads as null here and falls through to the outer host's.
    if (m_root)
        if (const ThemeHost* outer = find(m_root->parentWidget()))
            return outer->focusIndicator();
    return nullptr;
}

void ThemeHost::setFocusIndicator(FocusIndicator* indicator)
{
    m_focusIndicator = indicator;
}

void ThemeHost::repaintAll()
{
    if (!m_root)
        return;
    m_root->update();
    // findChildren() descends through all levels, nested hosts included, which matters because
    // those may inherit the preferences that changed.
    for (QWidget* child : m_root->findChildren<QWidget*>())
        child->update();
}

AccessibilityPreferences& accessibility(const QWidget* widget)
{
    return ThemeHost::accessibilityFor(widget);
}

} // namespace varnelle
