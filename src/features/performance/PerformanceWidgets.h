#pragma once

#include "core/vitals/LoadSeverity.h"
#include "ui/theme/ThemedWidget.h"

#include <QIcon>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// Lays cards out in rows of equal cards: as many to a row as base widths fit (and no more than
// there are cards), every card of the one width that fills the row, whatever its emphasis
// (cards of unequal widths would read as a ranking the figures do not make); a row is as tall
// as its tallest card.
class EmphasisFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr int baseWidth = 232;

    struct Row {
        std::vector<int> indices;
        std::vector<int> widths;
        int height = 0;
        bool operator==(const Row&) const = default;
    };
    // The height a card needs at a width.
    using HeightFor = std::function<int(int index, int width)>;
    static std::vector<Row> rows(int available, const std::vector<double>& emphases, int spacing,
                                 const HeightFor& heightFor);
    // The width asked for when none is offered: three base cards and their gaps.
    static int naturalWidth(int spacing) { return 3 * baseWidth + 2 * spacing; }

    explicit EmphasisFlow(int spacing, QWidget* parent = nullptr);

    // The cards in order with their emphasis; the flow takes them as children. True when the
    // flow now needs another height at its width than the one it has.
    bool setItems(std::vector<std::pair<QWidget*, double>> items);
    int spacing() const { return m_spacing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<Row> rowsFor(int width) const;
    int heightOf(const std::vector<Row>& rows) const;
    void place(const std::vector<Row>& placed);

    int m_spacing;
    std::vector<std::pair<QWidget*, double>> m_items;
};

// The small capsule that names the machine's load: a dot in the severity's colour and
// "Load: <level>" on a tint of the same colour.
class LoadSeverityBadge : public ThemedWidget {
    Q_OBJECT
public:
    explicit LoadSeverityBadge(QWidget* parent = nullptr);

    void setSeverity(LoadSeverity severity);
    LoadSeverity severity() const { return m_severity; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoadSeverity m_severity = LoadSeverity::normal;
};

// An application's icon: the one its desktop entry names, or, when the entry is gone or names
// none that can be found, the given symbol in a tint. Hidden from assistive technology: the
// row or card around it names the application.
class AppIconView : public ThemedWidget {
    Q_OBJECT
public:
    using Tint = std::function<QColor(const ThemeColors&)>;
    AppIconView(int size, QWidget* parent = nullptr);

    void present(const std::optional<std::string>& entryPath, const std::string& fallbackSymbol,
                 Tint tint);
    // True when the application's own icon is drawn, false for the stand-in symbol.
    bool showsAppIcon() const { return !m_icon.isNull(); }
    const std::string& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes the entry's icon as far as it is known; true when that changed what is drawn.
    bool showIcon();

    int m_size;
    std::optional<std::string> m_path;
    std::string m_symbol;
    Tint m_tint;
    QIcon m_icon;
};

} // namespace varnelle
