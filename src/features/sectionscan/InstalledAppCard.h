#pragma once

#include "core/scan/ScanItem.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/layout/EqualCellGrid.h"
#include "ui/theme/ThemedWidget.h"

#include <QIcon>

#include <vector>

namespace varnelle {

// One application found while the applications section is being scanned: its icon, its name
// and its size (or that the size is still being worked out) on a small glass card. A screen
// reader meets it as one element.
class InstalledAppCard : public ThemedWidget, public AccessibleSource {
    Q_OBJECT
public:
    static constexpr double iconSide = 28;
    static constexpr double cornerRadius = 12;
    static constexpr double padding = 8;
    static constexpr double spacing = 8;

    explicit InstalledAppCard(ScanItem item, QWidget* parent = nullptr);

    const ScanItem& item() const { return m_item; }
    // "<name>, <size>", or "<name>, size still being calculated" before it is measured.
    static QString accessibleLabel(const ScanItem& item);
    // The size line's colour: muted once measured, faint while still being worked out.
    static QColor sizeColor(const ScanItem& item, const ThemeColors& colors);
    // The size line's face: 11 points, fixed-width digits.
    static QFont sizeFont();

    AccessibleInfo accessibleInfo() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanItem m_item;
    QIcon m_icon;
};

// The live cards in as many columns of at least 150 points as the width allows, 8 points
// apart both ways, in the order they were found.
class InstalledAppGrid : public EqualCellGrid {
    Q_OBJECT
public:
    static constexpr double minColumnWidth = 150;
    static constexpr double gap = 8;

    explicit InstalledAppGrid(const std::vector<ScanItem>& items, QWidget* parent = nullptr);

    const std::vector<InstalledAppCard*>& cards() const { return m_cards; }
    static int columnCount(double width);

private:
    std::vector<InstalledAppCard*> m_cards;
};

} // namespace varnelle
