#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/text/KeptTextLine.h"
#include "ui/theme/ThemedWidget.h"

#include "core/base/Section.h"

#include <QAbstractButton>
#include <QPointer>

namespace varnelle {

class AnimatedValue;
class AnimationDriver;

// One row of the section list: a selection bar, the section's icon tile, its sidebar title,
// a hover and selection background, and an activity badge that breathes while work runs
// behind the section (still, at full size, under Reduce Motion). The whole row is the hit
// area; clicking runs clicked().
class SidebarItem : public QAbstractButton, public AccessibleSource {
    Q_OBJECT
public:
    SidebarItem(Section section, bool isSelected, bool showsActivityBadge,
                QWidget* parent = nullptr, AnimationDriver* driver = nullptr);

    Section section() const { return m_section; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool showsActivityBadge() const { return m_showsBadge; }
    void setShowsActivityBadge(bool shows);
    bool isHovering() const { return m_hovering; }
    bool showsFocusRing() const { return m_focusRing->isShown(); }
    void setHovering(bool hovering);

    // accentSoft when selected, else surfaceHover while hovered, else clear.
    static QColor backgroundFill(const ThemeColors& colors, bool isSelected, bool isHovering);
    // The badge's phase (0 small and faint … 1 full) and its drawn scale and opacity.
    double badgePhase() const;
    bool isBadgeBreathing() const;
    QRectF tileRect() const;
    QRectF badgeRect() const; // at full size
    // "Running" while the badge shows, else empty.
    QString accessibilityValue() const;
    // A radio button, checked when its page shows, named by its sidebar title; "Running" is
    // its value.
    AccessibleInfo accessibleInfo() const override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void nextCheckState() override {}

private:
    void startBadgePulse();

    Section m_section;
    bool m_isSelected;
    bool m_showsBadge;
    bool m_hovering = false;
    AnimatedValue* m_badge;
    FocusRing* m_focusRing;
    QPointer<AccessibilityPreferences> m_watched;
    KeptTextLine m_title;
};

} // namespace varnelle
