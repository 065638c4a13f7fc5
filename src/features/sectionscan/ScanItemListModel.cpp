#include "features/sectionscan/ScanItemListModel.h"

#include "core/text/ByteCountFormatting.h"
#include "features/sectionscan/InstalledAppList.h"

#include <algorithm>

namespace varnelle {

void ScanItemListModel::setCategories(std::vector<ScanCategory> visible)
{
    beginResetModel();
    m_categories = std::move(visible);
    m_rows.clear();
    m_order.clear();
    std::size_t total = 0;
    for (const auto& c : m_categories)
        total += c.items.size() + 1;
    m_rows.reserve(total);
    m_order.reserve(total);
    for (int c = 0; c < static_cast<int>(m_categories.size()); ++c) {
        m_rows.push_back({c, -1});
        const auto& items = m_categories[static_cast<std::size_t>(c)].items;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            m_rows.push_back({c, i});
            m_order.push_back(items[static_cast<std::size_t>(i)]);
        }
    }
    endResetModel();
}

int ScanItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

bool ScanItemListModel::isHeader(int row) const
{
    return row >= 0 && row < rowCount() && m_rows[static_cast<std::size_t>(row)].item < 0;
}

const ScanCategory* ScanItemListModel::category(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &m_categories[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)].category)];
}

const ScanItem* ScanItemListModel::item(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const auto& r = m_rows[static_cast<std::size_t>(row)];
    if (r.item < 0)
        return nullptr;
    return &m_categories[static_cast<std::size_t>(r.category)]
                .items[static_cast<std::size_t>(r.item)];
}

std::optional<int> ScanItemListModel::headerRow(const std::string& categoryId) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const auto& r = m_rows[static_cast<std::size_t>(row)];
        if (r.item < 0 && m_categories[static_cast<std::size_t>(r.category)].id == categoryId)
            return row;
    }
    return std::nullopt;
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
        return QString::fromStdString(i ? i->displayName : c->title);
    case ItemIdRole:
        return QString::fromStdString(i ? i->id.str() : c->id);
    case IsHeaderRole:
        return i == nullptr;
    case BytesRole:
        return static_cast<qlonglong>(i ? i->bytes : c->totalBytes());
    case Qt::CheckStateRole:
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
    if (selected == 0)
        return Qt::Unchecked;
    return selected == removable ? Qt::Checked : Qt::PartiallyChecked;
}

bool ScanItemListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const auto wanted = static_cast<Qt::CheckState>(value.toInt());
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
    return QString::fromStdString(item->detail.value_or(item->path));
}

Qt::TextElideMode ScanItemListModel::secondLineElision(const ScanItem& item)
{
    const bool sentence = item.detail && !QString::fromStdString(*item.detail).trimmed().isEmpty();
    return sentence ? Qt::ElideRight : Qt::ElideMiddle;
}

QString ScanItemListModel::accessibleText(const ScanCategory& category, const ScanItem* item)
{
    if (!item) {
        std::int64_t bytes = 0;
        for (const auto& i : category.items)
            bytes += i.bytes;
        return QString::fromStdString(category.title) + QStringLiteral(", ") +
               QString::fromStdString(formattedBytes(bytes));
    }
    if (item->kind == ItemKind::application)
        return InstalledAppList::rowAccessibleLabel(*item);
    const QString size = item->isSizeMeasured ? QString::fromStdString(formattedBytes(item->bytes))
                                              : QStringLiteral("size still being calculated");
    return QString::fromStdString(item->displayName) + QStringLiteral(", ") + size +
           QStringLiteral(", ") + secondLine(category, item);
}

} // namespace varnelle
