#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// A toggle chip: an optional symbol and a title on a glass pill. With an action it is a
// button that runs the action; without one it is a plain label that takes no clicks.
// The caller owns the on state.
class GlassChip : public QAbstractButton, public BaselineProvider, public AccessibleSource {
    Q_OBJECT
public:
    GlassChip(const QString& title, std::optional<std::string> systemImage, bool isOn,
              std::function<void()> action, QWidget* parent = nullptr);

    bool isOn() const { return m_isOn; }
    void setOn(bool on);
    bool isInteractive() const { return static_cast<bool>(m_action); }
    QColor foregroundColor() const;
    bool showsFocusRing() const { return m_focusRing->isShown(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int firstBaseline() const override;
    // A toggle button with an action; a plain text without one.
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double iconSize() const;

    std::optional<std::string> m_systemImage;
    bool m_isOn;
    std::function<void()> m_action;
    FocusRing* m_focusRing;
};

} // namespace varnelle
