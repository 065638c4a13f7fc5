#pragma once

#include "core/base/KeyedRowsModel.h"
#include "core/scan/ScanCategory.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

// One row of the advanced layer's list: a category's header, or one of its items. The
// category and item are those of the list that holds the row.
struct ScanItemListRow {
    std::string key; // "category:<id>" or "item:<category id>:<item id>"
    const ScanCategory* category = nullptr;
    const ScanItem* item = nullptr; // none for a header
};

// The advanced layer's list as rows: each visible category's header row, then one row per
// item in its shown order. A view draws only the rows on screen, so a result of 100,000 items
// costs rows, not widgets. Rows that can be chosen are checkable: an item is checked when it
// is selected, a header when all of its removable items are (partly when some are). Rows are
// keyed by the category and item they show, so new categories keep the rows that stay.
class ScanItemListModel : public KeyedRowsModel<ScanItemListRow> {
    Q_OBJECT
public:
    enum Role { ItemIdRole = Qt::UserRole + 1, IsHeaderRole, BytesRole };

    using KeyedRowsModel::KeyedRowsModel;

    // Where the check states come from: whether an item is selected now. Without it no row
    // is checked.
    void setSelectionQuery(std::function<bool(const ScanItem&)> isSelected);
    // The selection changed: every row's check state is read again.
    void selectionChanged();

    // The categories as the filter and order left them.
    void setCategories(std::vector<ScanCategory> visible);
    const std::vector<ScanCategory>& categories() const { return m_categories; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Setting a row's check state (a screen reader's toggle) asks for the row to be toggled;
    // the selection itself belongs to the page, which answers toggleRequested.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    Qt::CheckState checkState(int row) const;

    bool isHeader(int row) const;
    const ScanCategory* category(int row) const;
    // Null for a header row.
    const ScanItem* item(int row) const;
    // The header row of a category, or none when it is not shown.
    std::optional<int> headerRow(const std::string& categoryId) const;
    // Every shown item, in display order: the order a Shift-click's range follows.
    const std::vector<ScanItem>& visibleOrder() const { return m_order; }

    // The line under a row's name: an application's version and source, another item's
    // detail or path, a category's subtitle.
    static QString secondLine(const ScanCategory& category, const ScanItem* item);
    // Where that line gives way when it is too long: a sentence keeps its beginning, where
    // what it is about stands; a bare path keeps its start and its last component.
    static Qt::TextElideMode secondLineElision(const ScanItem& item);
    // What a screen reader says for a row: its name, size and second line (a category: its
    // title and the size of what it lists).
    static QString accessibleText(const ScanCategory& category, const ScanItem* item);

signals:
    // A person (or assistive technology) asked to turn the row's switch.
    void toggleRequested(int row);

private:
    std::vector<ScanCategory> m_categories;
    std::vector<ScanItem> m_order;
    std::function<bool(const ScanItem&)> m_isSelected;
};

} // namespace varnelle
