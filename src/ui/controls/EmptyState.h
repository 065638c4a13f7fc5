#pragma once

#include "ui/layout/DrawnRows.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ThemedWidget.h"

#include "core/base/Section.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// What a placeholder says: its kind (which picks the default symbol and the symbol colour),
// a title, an optional message and an optional symbol name.
struct EmptyStateContent {
    enum class Kind { clean, unavailable, info };

    Kind kind = Kind::info;
    QString title;
    std::optional<QString> message;
    std::optional<std::string> systemImage;

    bool operator==(const EmptyStateContent&) const = default;

    // The standard state for a section with nothing to show on this device. The platform text
    // does not enter the result.
    static EmptyStateContent unavailable(Section section, std::string_view platform);

    std::string_view symbolName() const;
    static std::string_view defaultSymbol(Kind kind);
    static QColor iconColor(Kind kind, const ThemeColors& colors);
};

// The centred placeholder a page or card shows when it has nothing to list: a 40-pixel
// symbol, a title and a message at most 360 wide, centred in all the space it is given.
class EmptyState : public ThemedWidget, public DrawnRows {
    Q_OBJECT
public:
    explicit EmptyState(EmptyStateContent content, QWidget* parent = nullptr);

    const EmptyStateContent& content() const { return m_content; }

    // The symbol's square, for tests and for a screen that aligns to it.
    QRectF symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The symbol and each line of the title and the message.
    std::vector<std::pair<int, int>> drawnRows() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the symbol, the title and the message go at a width, in the widget's height.
    struct Layout {
        double top = 0;
        double total = 0;
        QRectF title;
        QRectF message; // empty without a message
    };
    Layout layout(double width) const;

    EmptyStateContent m_content;
    SymbolsAhead m_symbolAhead; // its artwork, read while the window is built
    // The title's and the message's lines, kept from one paint to the next.
    mutable PaintKit::KeptWrappedText m_titleLines;
    mutable PaintKit::KeptWrappedText m_messageLines;
};

} // namespace varnelle
