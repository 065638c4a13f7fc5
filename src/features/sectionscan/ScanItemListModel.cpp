/*
 * Flattens the categories it is given into one list of rows, each header followed by its items,
 * and answers a view's questions about them. setCategories owns the data: rows are pointers into
 * m_categories, while m_order keeps copies of the items alone. Readers go through category() and
 * item(), where a category without an item means a header. Check states are not kept here:
 * checkState works them out from the query, and setData only emits toggleRequested, so a view
 * learns of the new state once selectionChanged is called.
 */
#include "features/sectionscan/ScanItemListModel.h"

#include "core/text/ByteCountFormatting.h"
#include "core/text/HomePath.h"
#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/SectionResults.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace varnelle {

void ScanItemListModel::setCategories(std::vector<ScanCategory> visible)
{
    // The rows shown until the views know of the new ones point into the categories before,
    // which stay until then; moving a vector keeps its elements where they are.
    const auto before = std::exchange(m_categories, std::move(visible));
    // One header per category plus its items: categories of 3 and 2 items reserve 4 + 3 = 7
    // places. m_order takes no headers and leaves two of them unused.
    std::size_t total = 0;
    for (const auto& c : m_categories)
        total += c.items.size() + 1;
    std::vector<ScanItemListRow> next;
    m_order.clear();
    next.reserve(total);
    m_order.reserve(total);
    for (const auto& c : m_categories) {
        next.push_back({rowKey("category", c.id), &c, nullptr});
        for (const auto& i : c.items) {
            // The category's id is part of the key, so an item listed under two categories still
            // gives two different keys.
            next.push_back({rowKey("item", c.id + ":" + i.id.str()), &c, &i});
            m_order.push_back(i);
        }
    }
    // A header draws its category's title, size and switch, so it is drawn again when
    // anything in its category changed; an item when the item did.
    const auto same = [](const ScanItemListRow& was, const ScanItemListRow& is) {
        // Compared by value, since the two rows point into different vectors. Only is.item is
        // tested before was.item is read; that holds for rows with equal keys, because the key's
        // prefix tells a header from an item.
        return is.item ? *was.item == *is.item : *was.category == *is.category;
    };
    setRows(std::move(next), Redraw::changedRows, same);
}

bool ScanItemListModel::isHeader(int row) const
{
    const auto* r = rowAt(row);
    return r && !r->item;
}

const ScanCategory* ScanItemListModel::category(int row) const
{
    const auto* r = rowAt(row);
    return r ? r->category : nullptr;
}

const ScanItem* ScanItemListModel::item(int row) const
{
    const auto* r = rowAt(row);
    // Null for a header and also for a row that does not exist; category() tells the two apart.
    return r ? r->item : nullptr;
}

std::optional<int> ScanItemListModel::headerRow(const std::string& categoryId) const
{
    return rowOfKey(rowKey("category", categoryId));
}

QVariant ScanItemListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const auto* c = category(row);
    if (!c)
        return {};
    const auto* i = item(row);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(i ? i->displayName.str() : c->title);
    case ItemIdRole:
        return QString::fromStdString(i ? i->id.str() : c->id);
    case IsHeaderRole:
        return i == nullptr;
    case BytesRole:
        return static_cast<qlonglong>(i ? i->bytes : c->totalBytes());
    case Qt::CheckStateRole:
        // An empty variant, unlike Qt::Unchecked, tells a view that the row has no check box at
        // all.
        if (!(flags(index) & Qt::ItemIsUserCheckable))
            return {};
        return checkState(row);
    case Qt::AccessibleTextRole:
        return accessibleText(*c, i);
    case Qt::AccessibleDescriptionRole:
        return secondLine(*c, i);
    default:
        return {};
    }
}

void ScanItemListModel::setSelectionQuery(std::function<bool(const ScanItem&)> isSelected)
{
    m_isSelected = std::move(isSelected);
    selectionChanged();
}

void ScanItemListModel::selectionChanged()
{
    // An empty list has no first or last index to name. One signal covers the whole range, and
    // naming the role spares views from reading the texts again.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

Qt::ItemFlags ScanItemListModel::flags(const QModelIndex& index) const
{
    const auto* c = category(index.row());
    if (!c)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto* i = item(index.row());
    const bool checkable = i ? i->isRemovable
                             : std::any_of(c->items.begin(), c->items.end(),
                                           [](const ScanItem& x) { return x.isRemovable; });
    if (checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// A header's state is counted afresh over its whole category at each call. With 5 items of which 3
// are removable, 2 selected give PartiallyChecked and 3 give Checked; the other 2 items never
// count.
Qt::CheckState ScanItemListModel::checkState(int row) const
{
    const auto* c = category(row);
    if (!c || !m_isSelected)
        return Qt::Unchecked;
    if (const auto* i = item(row))
        return i->isRemovable && m_isSelected(*i) ? Qt::Checked : Qt::Unchecked;
    int removable = 0, selected = 0;
    for (const auto& i : c->items) {
        if (!i.isRemovable)
            continue;
        ++removable;
        selected += m_isSelected(i) ? 1 : 0;
    }
    // Tested before the comparison below: with nothing removable both counts are 0, and their
    // equality would read as Checked.
    if (selected == 0)
        return Qt::Unchecked;
    return selected == removable ? Qt::Checked : Qt::PartiallyChecked;
}

bool ScanItemListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const auto wanted = static_cast<Qt::CheckState>(value.toInt());
    // A partly checked header counts as not checked: asking for Checked requests a toggle, asking
    // for Unchecked changes nothing and returns false.
    if ((wanted == Qt::Checked) == (checkState(index.row()) == Qt::Checked))
        return false;
    emit toggleRequested(index.row());
    return true;
}

QString ScanItemListModel::secondLine(const ScanCategory& category, const ScanItem* item)
{
    if (!item)
        return QString::fromStdString(category.subtitle.value_or(""));
    if (item->kind == ItemKind::application)
        return InstalledAppList::advancedDetail(*item);
    if (item->detail)
        return QString::fromStdString(*item->detail);
    // A path reads as everywhere else: the home folder written "~".
    return QString::fromStdString(HomePath::shortened(item->path, QDir::homePath().toStdString()));
}

Qt::TextElideMode ScanItemListModel::secondLineElision(const ScanItem& item)
{
    const bool sentence = item.detail && !QString::fromStdString(*item.detail).trimmed().isEmpty();
    return sentence ? Qt::ElideRight : Qt::ElideMiddle;
}

QString ScanItemListModel::accessibleText(const ScanCategory& category, const ScanItem* item)
{
    if (!item) {
        return QString::fromStdString(category.title) + QStringLiteral(", ") +
               QString::fromStdString(formattedBytes(category.measuredBytes()));
    }
    if (item->kind == ItemKind::application)
        return InstalledAppList::rowAccessibleLabel(*item);
    const QString size = item->isSizeMeasured ? QString::fromStdString(formattedBytes(item->bytes))
                                              : QStringLiteral("size still being calculated");
    // A startup entry is heard, as it is shown, without a size.
    if (!SectionResults::isSized(*item))
        return QString::fromStdString(item->displayName) + QStringLiteral(", ") +
               secondLine(category, item);
    return QString::fromStdString(item->displayName) + QStringLiteral(", ") + size +
           QStringLiteral(", ") + secondLine(category, item);
}

} // namespace varnelle
