/*
 * Writes the text shown before a cleanup and keeps track of which items are ticked. The
 * CleanupReviewCopy functions work purely from the list passed to them and share the helpers at
 * the top, so counts and sizes read the same wherever they appear. CleanupReviewModel copies the
 * removable items once, holds the ticked ids beside them, and announces changes with
 * selectionChanged(). Totals, the action title and the confirmed list are worked out afresh from
 * those two on request, so there is no cached figure to keep in step. confirm() ends the flow and
 * takes effect once.
 */
#include "ui/CleanupReview.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"

#include <algorithm>

namespace varnelle {

namespace {

bool anyOfKind(const std::vector<ScanItem>& items, ItemKind kind)
{
    return std::any_of(items.begin(), items.end(),
                       [kind](const ScanItem& i) { return i.kind == kind; });
}

std::int64_t totalBytes(const std::vector<ScanItem>& items)
{
    // Adds with saturation because overflow of a signed 64-bit sum is undefined behaviour in C++.
    // An empty list gives 0.
    std::int64_t sum = 0;
    for (const ScanItem& i : items)
        sum = saturatingAdd(sum, i.bytes);
    return sum;
}

std::string sizeWithBytes(std::int64_t bytes)
{
    return formattedBytes(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

std::string countNoun(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " item" : " items");
}

} // namespace

std::string CleanupReviewCopy::destination(const std::vector<ScanItem>& items)
{
    std::string out;
    if (anyOfKind(items, ItemKind::loginItem))
        out += "Selected startup settings will be disabled; you can enable them again in Login "
               "Items. ";
    // This sentence is unconditional. The startup sentence before it ends with a space and the
    // uninstall sentence after it begins with one, so each combination joins with single spaces.
    out += "Selected files move to Trash and can be restored there. Disk space is not freed "
           "until Trash is emptied separately.";
    if (anyOfKind(items, ItemKind::application))
        out += " Uninstall moves only the app to the Trash. Its saved data — caches, "
               "preferences, support files — is kept.";
    return out;
}

std::string CleanupReviewCopy::confirmation(const std::vector<ScanItem>& items)
{
    std::string out;
    // At most three names are spelled out. Five items give three names and then " and 2 more
    // reviewed items"; four give " and 1 more reviewed item"; an empty list names nothing.
    const std::size_t named = std::min<std::size_t>(3, items.size());
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0)
            out += ", ";
        out += items[i].displayName;
    }
    if (items.size() > 3) {
        const std::size_t more = items.size() - 3;
        out += " and " + std::to_string(more) + " more reviewed item" + (more == 1 ? "" : "s");
    }
    out += "\n" + countNoun(items.size()) + ", " + sizeWithBytes(totalBytes(items)) + ".\n";
    out += destination(items);
    return out;
}

std::string CleanupReviewCopy::confirmationSummary(const std::vector<ScanItem>& items)
{
    return countNoun(items.size()) + ", " + sizeWithBytes(totalBytes(items)) + ". " +
           destination(items);
}

std::string CleanupReviewCopy::rowDetail(const ScanItem& item)
{
    return std::string(title(item.kind)) + " · " + sizeWithBytes(item.bytes);
}

std::string CleanupReviewCopy::total(const std::vector<ScanItem>& selected)
{
    return "Selected: " + countNoun(selected.size()) + " · " + sizeWithBytes(totalBytes(selected));
}

CleanupReviewModel::CleanupReviewModel(const std::vector<ScanItem>& items, std::string title,
                                       QObject* parent)
    : QObject(parent), m_title(std::move(title))
{
    // Items that are not removable are dropped here, and setChecked() accepts just the ids kept
    // here, so they cannot reach the totals or the confirmed list.
    for (const ScanItem& item : items)
        if (item.isRemovable)
            m_items.push_back(item);
    // Everything starts ticked. The signal this sends comes before an owner can connect, so a view
    // must read the initial state itself.
    selectAll();
}

void CleanupReviewModel::setChecked(const std::string& id, bool checked)
{
    const bool known =
        std::any_of(m_items.begin(), m_items.end(), [&](const ScanItem& i) { return i.id == id; });
    // An unknown id or an unchanged state sends no signal, so a checkbox that writes its state
    // back in answer to selectionChanged() does not start a loop.
    if (!known || checked == isChecked(id))
        return;
    if (checked)
        m_selection.insert(id);
    else
        m_selection.erase(id);
    emit selectionChanged();
}

void CleanupReviewModel::selectAll()
{
    // Unlike setChecked(), this and selectNone() signal even when the selection was already in
    // that state.
    for (const ScanItem& i : m_items)
        m_selection.insert(i.id);
    emit selectionChanged();
}

void CleanupReviewModel::selectNone()
{
    m_selection.clear();
    emit selectionChanged();
}

std::vector<ScanItem> CleanupReviewModel::selected() const
{
    std::vector<ScanItem> out;
    // Walks the items rather than the ids, so the result keeps the order of the review list and
    // not the order of ticking.
    for (const ScanItem& i : m_items)
        if (m_selection.contains(i.id))
            out.push_back(i);
    return out;
}

std::int64_t CleanupReviewModel::bytes() const
{
    return totalBytes(selected());
}

std::string CleanupReviewModel::actionTitle() const
{
    // One login item among the selected is enough for the broader wording; an empty selection gets
    // the Trash wording.
    return anyOfKind(selected(), ItemKind::loginItem) ? "Resolve selected issues"
                                                      : "Move selected files to Trash";
}

void CleanupReviewModel::confirm()
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls confirm() again while it is being delivered
    // returns at once.
    m_finished = true;
    emit confirmed(selected());
}

} // namespace varnelle
