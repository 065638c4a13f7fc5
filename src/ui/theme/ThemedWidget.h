#pragma once

#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/ThemeHost.h"

#include <QPointer>
#include <QWidget>

namespace varnelle {

// The base of the design system's painted widgets: reads the palette and the accessibility
// preferences of its theme host, repaints when they change, and tells subclasses when it
// comes on screen and when Reduce Motion flips.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    explicit ThemedWidget(QWidget* parent = nullptr);

    const ThemeColors& colors() const { return themeColors(this); }
    AccessibilityPreferences& preferences() const { return accessibility(this); }
    bool reduceMotion() const { return preferences().reduceMotion(); }
    bool reduceTransparency() const { return preferences().reduceTransparency(); }

protected:
    void showEvent(QShowEvent* event) override;
    // A new palette (the theme), font or screen: repaint and re-measure.
    void changeEvent(QEvent* event) override;
    // Called each time the widget is shown, after the preferences are watched.
    virtual void appeared() {}
    // Called when Reduce Motion changes while the widget is watched.
    virtual void reduceMotionChanged(bool /*reduceMotion*/) { update(); }

private:
    QPointer<AccessibilityPreferences> m_watched;
};

// Whether focus arriving for `reason` shows the focus ring: the keyboard and a program moving
// focus do, a click does not, and a window coming back to the front keeps what it showed.
bool focusRingReason(Qt::FocusReason reason, bool showingBefore);
// The same for `control`, whose ring also shows when it takes the first focus of a dialog that
// has just come on screen.
bool focusRingReason(QWidget* control, Qt::FocusReason reason, bool showingBefore);

// Watches a control's focus and answers whether its keyboard focus ring shows; repaints the
// control when that changes. Owned by the control.
class FocusRing : public QObject {
public:
    explicit FocusRing(QWidget* control);
    bool isShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_control;
    bool m_keyboard = false;
};

// Widgets that show a line of text tell a baseline-aligning parent where that line sits.
class BaselineProvider {
public:
    virtual ~BaselineProvider() = default;
    // Distance from the widget's top edge to the baseline of its first text line.
    virtual int firstBaseline() const = 0;
};

} // namespace varnelle
