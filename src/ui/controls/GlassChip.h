#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/KeptTextLine.h"
#include "ui/theme/ThemedWidget.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// A chip: an optional symbol and a title on a glass pill. With an action it is a button that
// runs the action, a toggle whose on state the caller owns or a one-shot command; without one
// it is a plain label that takes no clicks.
class GlassChip : public QAbstractButton, public BaselineProvider, public AccessibleSource {
    Q_OBJECT
public:
    GlassChip(const QString& title, std::optional<std::string> systemImage, bool isOn,
              std::function<void()> action, QWidget* parent = nullptr);

    // What a chip with an action is to assistive technology: a toggle is spoken with its on
    // state; a choice, one of a row of which one is on, as a radio button checked when on; a
    // command is a plain button that does what it says each time it is pressed.
    enum class Kind { toggle, choice, command };
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    bool isOn() const { return m_isOn; }
    void setOn(bool on);
    bool isInteractive() const { return static_cast<bool>(m_action); }
    QColor foregroundColor() const;
    bool showsFocusRing() const { return m_focusRing->isShown(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int firstBaseline() const override;
    // A button with an action (checkable when it is a toggle); a plain text without one.
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double iconSize() const;

    std::optional<std::string> m_systemImage;
    bool m_isOn;
    Kind m_kind = Kind::toggle;
    std::function<void()> m_action;
    FocusRing* m_focusRing;
    KeptTextLine m_label;       // the words as cut to the room, shaped once
    SymbolsAhead m_symbolAhead; // its artwork, read while the window is built
};

} // namespace varnelle
