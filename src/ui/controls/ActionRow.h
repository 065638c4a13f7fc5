#pragma once

#include "ui/theme/ThemedWidget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

class ToggleSwitch;

// A list row: a symbol on a tinted tile, a title with an optional subtitle, an optional
// trailing value (a text, or else a byte size) and an optional switch. A row may reserve the
// switch's width without one, so values line up with rows that have a switch. A disabled row
// is drawn at half opacity and its switch cannot be flipped.
class ActionRow : public ThemedWidget {
    Q_OBJECT
public:
    struct Content {
        std::string iconName;
        QString title;
        std::optional<QString> subtitle;
        std::optional<std::int64_t> trailingBytes;
        std::optional<QString> trailingText;
        bool isEnabled = true;
        std::optional<bool> isOn; // present: the row has a switch with this value
        bool reservesSwitchSpace = false;
    };

    explicit ActionRow(Content content, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    // The text at the trailing edge: trailingText wins; else the formatted byte size.
    std::optional<QString> trailingValue() const;
    // Where the trailing value ends (its right edge), for alignment checks.
    double trailingValueRight() const;
    ToggleSwitch* toggle() const { return m_switch; }
    bool isOn() const;
    // The switch's state as the model has it; emits nothing (a model that refuses a flip
    // sets the old value back without hearing itself).
    void setOn(bool on);
    QString spokenLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The person flipped the switch (never for setOn()).
    void toggled(bool isOn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hasSwitchSpace() const;
    double rowHeight() const;

    Content m_content;
    ToggleSwitch* m_switch = nullptr;
};

// A row's drawing on its own, for a QStyledItemDelegate that shows a long list (refreshed
// every few seconds) without a widget per row. The switch is drawn as a still picture.
namespace ActionRowPainter {
std::optional<QString> trailingValue(const ActionRow::Content& content);
double height(const ActionRow::Content& content);
// The width that shows every text of the row whole.
double naturalWidth(const ActionRow::Content& content);
void paint(QPainter& painter, const QRectF& rect, const ActionRow::Content& content,
           const ThemeColors& colors, bool drawSwitch = true);
} // namespace ActionRowPainter

} // namespace varnelle
