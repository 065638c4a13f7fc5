#pragma once

#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <optional>

namespace varnelle {

// A glass tile with an upper-case eyebrow, a large fixed-width value and an optional change
// line. The caller formats every text; the tile adds no sign or arrow, and the change line's
// colour comes only from deltaIsPositive (success, live, or muted when absent).
class StatTile : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    StatTile(const QString& eyebrow, const QString& value, std::optional<QString> delta,
             std::optional<bool> deltaIsPositive, QWidget* parent = nullptr);

    static QColor deltaColor(const ThemeColors& colors, std::optional<bool> deltaIsPositive);

    void setValue(const QString& value);
    void setDelta(std::optional<QString> delta, std::optional<bool> deltaIsPositive);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int lineCount() const { return m_delta ? 3 : 2; }
    // One element reading its texts in order: eyebrow, value, change line.
    AccessibleInfo accessibleInfo() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_eyebrow;
    QString m_value;
    std::optional<QString> m_delta;
    std::optional<bool> m_deltaIsPositive;
};

} // namespace varnelle
