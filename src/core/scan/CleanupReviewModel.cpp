/*
 * Holds the rows of the review sheet, which of them are checked, and which checked ones a clean
 * would hold back. The rows are fixed at construction and the selection is a set of ids. Changes
 * to the selection or the rule end in selectionDidChange, which rebuilds m_heldBack before it
 * emits, so listeners that call toClean, bytes or actionTitle see matching results. New code that
 * alters m_selection must end there too.
 */
#include "core/scan/CleanupReviewModel.h"

#include "core/base/Saturating.h"
#include "core/text/LastCopyKept.h"
#include "core/scan/CleanupReview.h"

#include <algorithm>

namespace varnelle {

namespace {

bool isLoginItem(const ScanItem& item)
{
    return item.kind == ItemKind::loginItem;
}

// Cleaning an item already in the Trash deletes it for good.
bool isInTrash(const ScanItem& item)
{
    return item.kind == ItemKind::trash;
}

std::int64_t takenBytes(const std::vector<ScanItem>& items)
{
    std::int64_t sum = 0;
    for (const ScanItem& i : items)
        sum = saturatingAdd(sum, i.bytes);
    return sum;
}

} // namespace

CleanupReviewModel::CleanupReviewModel(const std::vector<ScanItem>& items, std::string title,
                                       QObject* parent)
    : QObject(parent), m_title(std::move(title))
{
    for (const ScanItem& item : items)
        if (item.isRemovable)
            m_items.push_back(item);
    // No rule is set yet, so nothing is held back at first; setHoldBackRule works the list out
    // again.
    selectAll();
}

void CleanupReviewModel::setChecked(const std::string& id, bool checked)
{
    const bool known =
        std::any_of(m_items.begin(), m_items.end(), [&](const ScanItem& i) { return i.id == id; });
    // An unknown id or an unchanged state stops here, which spares a needless signal and another
    // run of the rule.
    if (!known || checked == isChecked(id))
        return;
    if (checked)
        m_selection.insert(id);
    else
        m_selection.erase(id);
    selectionDidChange();
}

void CleanupReviewModel::selectAll()
{
    for (const ScanItem& i : m_items)
        m_selection.insert(i.id);
    selectionDidChange();
}

void CleanupReviewModel::selectNone()
{
    m_selection.clear();
    selectionDidChange();
}

std::vector<ScanItem> CleanupReviewModel::selected() const
{
    std::vector<ScanItem> out;
    for (const ScanItem& i : m_items)
        if (m_selection.contains(i.id))
            out.push_back(i);
    return out;
}

void CleanupReviewModel::setHoldBackRule(HoldBackRule rule)
{
    m_holdBack = std::move(rule);
    selectionDidChange();
}

void CleanupReviewModel::selectionDidChange()
{
    // Asked once per change: the rule looks at the disk.
    m_heldBack.clear();
    if (m_holdBack) {
        const auto checked = selected();
        // The indices count within the checked items, not within m_items: with rows A, B, C and A
        // unchecked, index 0 means B. An index past the end is ignored.
        for (auto index : m_holdBack(checked))
            if (index < checked.size())
                m_heldBack.push_back(checked[index]);
    }
    emit selectionChanged();
}

std::vector<ScanItem> CleanupReviewModel::toClean() const
{
    auto out = selected();
    // Held-back items are taken out by id, and the rest keep their list order.
    std::set<std::string> kept;
    for (const ScanItem& item : m_heldBack)
        kept.insert(item.id);
    std::erase_if(out, [&](const ScanItem& item) { return kept.contains(item.id); });
    return out;
}

std::vector<std::string> CleanupReviewModel::heldBackNotes() const
{
    std::vector<std::string> out;
    for (const ScanItem& item : m_heldBack)
        out.push_back(lastCopyKeptSentence(item.displayName));
    return out;
}

std::int64_t CleanupReviewModel::bytes() const
{
    return takenBytes(toClean());
}

std::string CleanupReviewModel::alertMessage() const
{
    std::string out = CleanupReviewCopy::confirmation(toClean());
    for (const auto& note : heldBackNotes())
        out += "\n" + note;
    return out;
}

std::string CleanupReviewModel::actionTitle() const
{
    // The wording follows what will be cleaned, so held-back items have no say. One login item
    // decides it, whatever else is there; otherwise three items with one in the Trash give "Clean
    // selected items".
    const auto items = toClean();
    if (std::any_of(items.begin(), items.end(), isLoginItem))
        return "Resolve selected issues";
    const auto forGood = std::size_t(std::count_if(items.begin(), items.end(), isInTrash));
    if (forGood > 0 && forGood == items.size())
        return "Delete selected items for good";
    if (forGood > 0)
        return "Clean selected items";
    return "Move selected files to Trash";
}

void CleanupReviewModel::confirm()
{
    if (m_finished)
        return;
    // Set before the signal goes out, so a slot that calls confirm() again during it returns at
    // once.
    m_finished = true;
    emit confirmed(selected());
}

} // namespace varnelle
