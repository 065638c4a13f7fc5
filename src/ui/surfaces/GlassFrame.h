#pragma once

#include "ui/theme/ThemedWidget.h"

class QHBoxLayout;

namespace varnelle {

// A small glass container for a screen's own content: a pill (with an on and an off look) or
// a chip. It pads its content 12 × 8 and gives text inside it the pill's foreground colour
// through foregroundColor().
class GlassFrame : public ThemedWidget {
    Q_OBJECT
public:
    enum class Kind { pill, chip };

    explicit GlassFrame(Kind kind, QWidget* parent = nullptr);

    QHBoxLayout* contentLayout() const { return m_layout; }
    Kind kind() const { return m_kind; }
    bool isOn() const { return m_isOn; }
    void setOn(bool on);

    // accentText for an on pill, muted for an off pill; a chip sets none (fg).
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyForeground();

    Kind m_kind;
    bool m_isOn = false;
    QHBoxLayout* m_layout;
};

} // namespace varnelle
