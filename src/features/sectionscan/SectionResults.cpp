/*
 * Turns the events of a running scan, and then the categories it yields, into what a section's
 * page displays. During the scan, LiveScanFeed::apply takes one event at a time and folds it into
 * the feed's lists, so a category has to be started before its updates can land. The
 * SectionResults functions work from finished categories, which they take by const reference, and
 * share no state, so they can be called in any order. They build headlines, tiles, chips and
 * filtered lists as new values; sortItems is the exception and reorders the vector it is given.
 */
#include "features/sectionscan/SectionResults.h"

#include "core/base/Saturating.h"
#include "core/scan/CloudCleanupCopy.h"
#include "core/scan/ProtectionCounts.h"
#include "core/scan/SafeCleanClassifier.h"
#include "core/settings/AppConfig.h"
#include "core/text/HumanScale.h"
#include "core/text/QtStrings.h"
#include "ui/theme/ThemeColors.h"

#include <QCollator>

#include <algorithm>

namespace varnelle {

namespace {

// Takes whole phrases rather than a bare noun so that the verb can agree too. Only exactly 1 picks
// the singular: 0 gives "0 items", 1 gives "1 item".
QString counted(std::int64_t n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

// Adds with saturatingAdd because overflow of a signed 64-bit sum is undefined in C++. An item is
// counted each time it occurs in the list.
template <typename Pred> std::int64_t sumBytes(const std::vector<ScanItem>& items, Pred pred)
{
    std::int64_t total = 0;
    for (const auto& item : items)
        if (pred(item))
            total = saturatingAdd(total, item.bytes);
    return total;
}

// Every verdict that tests this figure treats less than 1 as nothing to reclaim, so zero and
// negative totals read the same.
std::int64_t reclaimable(const std::vector<ScanCategory>& categories)
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, category.reclaimableBytes());
    return total;
}

// Feeds only the cloudCleanup verdict, whose figure therefore comes from totalBytes() where the
// others use reclaimableBytes() or measuredBytes().
std::int64_t allBytes(const std::vector<ScanCategory>& categories)
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, category.totalBytes());
    return total;
}

} // namespace

// Tries the event types in turn and returns from the first that matches; a type not handled here
// changes nothing and gives false. Only the two started events are compared with m_section. Items,
// updates and skipped scopes are taken as they come, so the caller decides which scan's events
// reach this feed.
bool LiveScanFeed::apply(const ScanEvent& event)
{
    if (const auto* started = event.getIf<ScanEvent::SectionStarted>()) {
        // The start of another section must leave this feed's lists as they are, so the check
        // comes before the clearing.
        if (started->section != m_section)
            return false;
        m_categories.clear();
        m_items.clear();
        m_skipped.clear();
        return true;
    }
    if (const auto* started = event.getIf<ScanEvent::CategoryStarted>()) {
        const auto& c = started->category;
        // A category announced twice keeps its first row. A second row with the same id would stay
        // at zero, because CategoryUpdated below stops at the first match.
        if (c.section != m_section ||
            std::any_of(m_categories.begin(), m_categories.end(),
                        [&](const LiveScanCategory& known) { return known.id == c.id; }))
            return false;
        // Both totals start at 0, which keeps the category out of shownCategories() until an
        // update brings a count.
        m_categories.push_back({c.id, c.title, c.iconName, 0, 0});
        return true;
    }
    if (const auto* found = event.getIf<ScanEvent::ItemFound>()) {
        // The search for a known id comes before the size check, so an item already listed is
        // still refreshed in its place when the list is full.
        auto it = std::find_if(m_items.begin(), m_items.end(),
                               [&](const ScanItem& known) { return known.id == found->item.id; });
        if (it != m_items.end()) {
            *it = found->item;
            return true;
        }
        // With a limit of 60, the 61st distinct item is dropped. The category totals are
        // unaffected, as they arrive in their own events and are not summed from this list.
        if (m_items.size() >= maxItems)
            return false;
        m_items.push_back(found->item);
        return true;
    }
    if (const auto* updated = event.getIf<ScanEvent::CategoryUpdated>()) {
        for (auto& c : m_categories)
            if (c.id == updated->categoryID) {
                // The event carries running totals, so they replace the old ones: updates of 3 and
                // then 5 items leave 5, not 8.
                c.itemCount = updated->itemCount;
                c.bytes = updated->bytes;
                return true;
            }
        return false;
    }
    if (const auto* skipped = event.getIf<ScanEvent::ScopeSkipped>()) {
        // Each scope is listed once, with the reason that came first; a later skip of the same
        // scope is ignored even if its reason differs.
        if (m_skipped.size() >= maxSkippedScopes ||
            std::any_of(m_skipped.begin(), m_skipped.end(),
                        [&](const SkippedScope& known) { return known.id == skipped->scope; }))
            return false;
        m_skipped.push_back({skipped->scope, std::string(ScanScope::rawValue(skipped->reason))});
        return true;
    }
    return false;
}

// Tests the item count and not the bytes, so a category whose items all have size 0 is still
// shown. The rows are copies and stay as they are when the feed moves on.
std::vector<LiveScanCategory> LiveScanFeed::shownCategories() const
{
    std::vector<LiveScanCategory> shown;
    for (const auto& c : m_categories)
        if (c.itemCount > 0)
            shown.push_back(c);
    return shown;
}

namespace SectionResults {

// Copies every item, so the result does not depend on the categories staying alive. An item
// present in two categories appears twice.
std::vector<ScanItem> allItems(const std::vector<ScanCategory>& categories)
{
    std::vector<ScanItem> items;
    for (const auto& category : categories)
        items.insert(items.end(), category.items.begin(), category.items.end());
    return items;
}

// Categories whose figure is zero or less never get a name. For figures of 5, 0, 9 and 7, the
// titles read as third, fourth, then "and" first; equal figures keep the order of the categories.
QString topNames(const std::vector<ScanCategory>& categories,
                 const std::function<std::int64_t(const ScanCategory&)>& bytesOf)
{
    // The pointers refer to elements of the caller's vector, which is not changed during the call,
    // so sorting moves small pairs instead of whole categories.
    std::vector<std::pair<std::int64_t, const ScanCategory*>> ranked;
    for (const auto& category : categories)
        if (const auto b = bytesOf(category); b > 0)
            ranked.emplace_back(b, &category);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList names;
    // The cap of three means the default case below has exactly three names to index.
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i)
        names << QString::fromStdString(ranked[i].second->title);
    switch (names.size()) {
    case 0:
        return QStringLiteral("a handful of places");
    case 1:
        return names[0];
    case 2:
        return names[0] + QStringLiteral(" and ") + names[1];
    default:
        return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") + names[2];
    }
}

// Each section checks its empty case first, so the later sentences can rely on a figure of at
// least 1 or on at least one app. The exception is cloudCleanup, which hands its total on even
// when it is 0.
Verdict verdict(Section section, const std::vector<ScanCategory>& categories)
{
    // Must live until the function returns, because the applications case keeps pointers to its
    // elements.
    const auto items = allItems(categories);
    const std::int64_t reclaim = reclaimable(categories);
    const QString sectionTitle = qs(title(section));
    auto comparison = [](std::int64_t bytes) {
        return QString::fromStdString(HumanScale::comparison(bytes));
    };

    switch (section) {
    case Section::cleanup: {
        // Three outcomes, tested in this order: nothing reclaimable, something reclaimable but
        // none of it classed as safe, and at least one safe byte. Only the last one offers a
        // figure to free up.
        if (reclaim < 1)
            return {QStringLiteral("There's nothing left to clean."),
                    QStringLiteral("Varnelle looked through every cache, log and temporary file "
                                   "it can reach and found nothing to reclaim.")};
        const auto safe = SafeCleanClassifier::safeBytes(categories);
        if (safe < 1)
            return {bytes(reclaim) + QStringLiteral(" can be removed after a look."),
                    QStringLiteral("Nothing here is safe to clean automatically \u2014 review "
                                   "each item before you remove it.")};
        // The names are ranked by safe bytes alone, by classifying each category as a list of one.
        // With 1 GB safe out of 9 GB in one category and 2 GB safe out of 2 GB in another, the
        // second is named first, in line with the safe figure in the headline.
        QString support =
            QStringLiteral("That's ") + comparison(safe) + QStringLiteral(". Most of it sits in ") +
            topNames(categories,
                     [](const ScanCategory& c) { return SafeCleanClassifier::safeBytes({c}); }) +
            QStringLiteral(".");
        // The review bytes are told apart from the safe ones, so they are never part of the amount
        // the headline promises.
        if (const auto review = SafeCleanClassifier::reviewBytes(categories); review >= 1)
            support += QStringLiteral(" Another ") + bytes(review) +
                       QStringLiteral(" needs a look before it goes.");
        return {QStringLiteral("You can safely free up ") + bytes(safe) + QStringLiteral("."),
                support};
    }
    case Section::protection: {
        // Counted once for the overview's tile too.
        const auto counts = protectionCounts(categories);
        const auto threats = counts.threats;
        const auto traces = counts.traces;
        // Items only to recognise (stock autostarts, extensions) show no warning sign: they are
        // told apart from what was flagged, so the headline and its support agree.
        const auto reviewOnly = counts.toRecognise;
        // Only threats change the headline. With 0 threats, 2 traces and 1 item to recognise, it
        // stays "Nothing suspicious turned up." while the support carries one sentence for the
        // traces and one for the item.
        QString headline = threats >= 1 ? counted(threats, "startup item looks suspicious.",
                                                  "startup items look suspicious.")
                                        : QStringLiteral("Nothing suspicious turned up.");
        QStringList support;
        if (threats >= 1)
            support << QStringLiteral("This scan flagged ") +
                           counted(threats, "startup item worth a look.",
                                   "startup items worth a look.");
        if (traces >= 1)
            support << counted(traces, "privacy trace can be cleared.",
                               "privacy traces can be cleared.");
        if (reviewOnly >= 1)
            support << counted(reviewOnly,
                               "startup item is listed for you to recognise; it shows no "
                               "warning sign.",
                               "startup items are listed for you to recognise; none shows a "
                               "warning sign.");
        // Reached only when all three counts are below 1, so this sentence never stands beside one
        // that reports a finding.
        if (support.isEmpty())
            support << QStringLiteral("No startup item shows a warning sign, and no saved window "
                                      "state needs clearing.");
        return {headline, support.join(QLatin1Char(' '))};
    }
    case Section::applications: {
        std::vector<const ScanItem*> apps;
        for (const auto& i : items)
            if (i.kind == ItemKind::application)
                apps.push_back(&i);
        // Returning here also guards apps.front() below, which needs a list that is not empty.
        if (apps.empty())
            return {QStringLiteral("No applications were found to list."),
                    QStringLiteral("Varnelle looks in the folders the system lets it read; nothing "
                                   "there matched.")};
        // A package two launchers share (XTerm and UXTerm) counts once, as the scan's own total
        // and the ring count it.
        const auto all = measuredBytes(categories);
        // The strict comparison keeps the first of several apps of equal size.
        const ScanItem* biggest = apps.front();
        for (const auto* app : apps)
            if (app->bytes > biggest->bytes)
                biggest = app;
        QString support = QStringLiteral("Together they hold ") + bytes(all) +
                          QStringLiteral(" \u2014 ") + comparison(all) + QStringLiteral(".");
        const QString name = QString::fromStdString(biggest->displayName);
        // The share is optional; without one the sentence still names the biggest app but leaves
        // out the proportion.
        if (const auto share = HumanScale::share(biggest->bytes, all, "that"))
            support += QStringLiteral(" The biggest is ") + name + QStringLiteral(", at ") +
                       QString::fromStdString(*share) + QStringLiteral(".");
        else
            support += QStringLiteral(" The biggest is ") + name + QStringLiteral(".");
        support += QStringLiteral(" Varnelle reports how each app updates; it never guesses a "
                                  "version.");
        return {apps.size() == 1
                    ? QStringLiteral("1 app is installed here.")
                    : QString::number(apps.size()) + QStringLiteral(" apps are installed here."),
                support};
    }
    case Section::clutter: {
        // A single category that was not scanned is enough to add the Photos note to each clutter
        // text below.
        const bool anyNotScanned = std::any_of(categories.begin(), categories.end(),
                                               [](const auto& c) { return c.isNotScanned(); });
        const QString photosNote = anyNotScanned
                                       ? QStringLiteral(" Needs Photos access to also check large, "
                                                        "duplicate, and blurry photos there.")
                                       : QString();
        // With nothing reclaimable, the "nothing is cluttering" headline is given only if every
        // category was scanned; otherwise the text limits its claim to the places that were looked
        // at.
        if (reclaim < 1) {
            if (!anyNotScanned)
                return {QStringLiteral("Nothing is cluttering this device."),
                        QStringLiteral("Varnelle found no duplicates, oversized files or "
                                       "year-old leftovers it can act on.")};
            return {QStringLiteral("Needs Photos access to check for clutter there."),
                    QStringLiteral("Varnelle found no duplicates, oversized files or year-old "
                                   "leftovers elsewhere on this device.") +
                        photosNote};
        }
        // Duplicates take the headline whenever there are any, while the support keeps the whole
        // reclaimable amount. With 3 GB of duplicates in 10 GB, the headline says 3 GB and the
        // support 10 GB.
        const auto duplicates =
            sumBytes(items, [](const ScanItem& i) { return i.kind == ItemKind::duplicate; });
        const QString support = bytes(reclaim) + QStringLiteral(" in total \u2014 ") +
                                comparison(reclaim) +
                                QStringLiteral(". The first copy of every duplicate set is "
                                               "never listed, so a clean can't take your last "
                                               "one.") +
                                photosNote;
        if (duplicates >= 1)
            return {bytes(duplicates) + QStringLiteral(" of files you already have twice."),
                    support};
        return {bytes(reclaim) + QStringLiteral(" of large and forgotten files."), support};
    }
    case Section::cloudCleanup: {
        // There is no empty case here: CloudCleanupCopy words the result for any total, including
        // 0.
        const auto v = CloudCleanupCopy::verdict(allBytes(categories), AppConfig::deviceNoun);
        return {QString::fromStdString(v.headline), QString::fromStdString(v.support)};
    }
    default:
        if (reclaim < 1)
            return {QStringLiteral("Nothing to act on here."),
                    QStringLiteral("Varnelle scanned ") + sectionTitle +
                        QStringLiteral(" and found nothing reclaimable.")};
        return {bytes(reclaim) + QStringLiteral(" can be reclaimed."),
                QStringLiteral("That's ") + comparison(reclaim) + QStringLiteral(".")};
    }
}

// Names the kinds without a size, so a newly added kind counts as sized until it is listed here.
bool isSized(const ScanItem& item)
{
    return item.kind != ItemKind::loginItem && item.kind != ItemKind::threat;
}

// No categories, or only empty ones, give false, and effectiveSort then falls back to "name".
bool listsSizes(const std::vector<ScanCategory>& categories)
{
    return std::any_of(categories.begin(), categories.end(), [](const ScanCategory& c) {
        return std::any_of(c.items.begin(), c.items.end(), isSized);
    });
}

// A list of login items asked for by "size" is shown by "name". An unknown text passes through
// when sizes are listed, and sortItems then treats it as size.
std::string effectiveSort(const std::vector<ScanCategory>& categories, const std::string& sort)
{
    if ((sort == "name" || sort == "kind") || listsSizes(categories))
        return sort;
    return "name";
}

void sortItems(std::vector<ScanItem>& items, const std::string& sort)
{
    if (sort == "name") {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Keys once, not per comparison: a 100,000-item list is sorted while the person waits.
        std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
        keys.reserve(items.size());
        // The index travels with its key, so the items themselves stay put until the final order
        // is known.
        for (std::size_t i = 0; i < items.size(); ++i)
            keys.emplace_back(collator.sortKey(QString::fromStdString(items[i].displayName)), i);
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        // Each index occurs once in keys, so no item is moved from twice. The emptied items are
        // then dropped when the sorted vector replaces the old one.
        std::vector<ScanItem> sorted;
        sorted.reserve(items.size());
        for (const auto& key : keys)
            sorted.push_back(std::move(items[key.second]));
        items = std::move(sorted);
    } else if (sort == "kind") {
        // Groups follow the order of the kinds' raw values, which need not be the declared order
        // the chips use; inside a group the largest comes first.
        std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
            const auto ka = rawValue(a.kind);
            const auto kb = rawValue(b.kind);
            if (ka != kb)
                return ka < kb;
            return a.bytes > b.bytes;
        });
    } else {
        std::stable_sort(items.begin(), items.end(),
                         [](const ScanItem& a, const ScanItem& b) { return a.bytes > b.bytes; });
    }
}

std::vector<ScanCategory> filteredCategories(const std::vector<ScanCategory>& categories,
                                             const std::string& filter, const std::string& sort)
{
    std::optional<ItemKind> kind;
    for (const auto& info : kItemKinds)
        if (info.rawValue == filter)
            kind = info.value;
    std::vector<ScanCategory> visible;
    for (const auto& category : categories) {
        std::vector<ScanItem> kept;
        for (const auto& item : category.items)
            if (!kind || item.kind == *kind)
                kept.push_back(item);
        // Also drops a category that had no items to begin with, including one that was not
        // scanned if it holds none.
        if (kept.empty())
            continue;
        sortItems(kept, sort);
        // The copy keeps the category's other fields; only its items are replaced by the kept and
        // sorted ones.
        ScanCategory copy = category;
        copy.items = std::move(kept);
        visible.push_back(std::move(copy));
    }
    return visible;
}

std::vector<FilterChip> filterOptions(const std::vector<ScanCategory>& categories)
{
    // Indexed by the enum's numeric value, so every ItemKind must lie between 0 and
    // kItemKinds.size() - 1. A kind outside that range would write past the array.
    std::array<int, kItemKinds.size()> perKind{};
    int total = 0;
    for (const auto& category : categories) {
        if (category.isNotScanned())
            continue;
        for (const auto& item : category.items) {
            ++perKind[static_cast<std::size_t>(item.kind)];
            ++total;
        }
    }
    // The "all" chip is present even at a count of 0, so the result is never empty.
    std::vector<FilterChip> chips{{"all", QStringLiteral("All"), total}};
    for (const auto& info : kItemKinds)
        if (const int n = perKind[static_cast<std::size_t>(info.value)]; n > 0)
            chips.push_back({std::string(info.rawValue), qs(info.title), n});
    return chips;
}

// Categories that were not scanned come first and all of them are shown; the largest measured ones
// fill what is left of four places. With 1 skipped and 6 measured categories, the result is 1 + 3
// tiles.
std::vector<Tile> tiles(const std::vector<ScanCategory>& categories)
{
    const auto skipped = notScanned(categories);
    auto chosen = measured(categories);
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
        return a.measuredBytes() > b.measuredBytes();
    });
    // The test keeps the unsigned subtraction from wrapping: with 5 skipped, 4 - 5 would become a
    // huge number and let every measured category in.
    const std::size_t room = skipped.size() >= 4 ? 0 : 4 - skipped.size();
    if (chosen.size() > room)
        chosen.resize(room);
    // The maxima are taken after the trimming, from the measured tiles that are really shown.
    std::int64_t maxBytes = 0;
    std::size_t maxCount = 0;
    for (const auto& c : chosen) {
        maxBytes = std::max(maxBytes, c.measuredBytes());
        maxCount = std::max(maxCount, c.items.size());
    }

    std::vector<Tile> out;
    for (const auto& c : skipped)
        out.push_back({c.id, QString::fromStdString(c.title), QStringLiteral("Not scanned"), 0,
                       QStringLiteral("needs access"),
                       QString::fromStdString(c.notScannedReason.value_or("")), true, 0});
    int position = 0;
    for (const auto& c : chosen) {
        // What the category holds, each package once, as every total of the page counts it.
        const auto total = c.measuredBytes();
        // Tiles of 8 GB and 2 GB get 1.0 and 0.25. Only when no chosen category has any bytes are
        // counts compared instead, so 6 and 3 items give 1.0 and 0.5. In a mixed set, a category
        // of 0 bytes gets 0. The tests on the maxima also prevent a division by zero.
        double fraction = 0;
        if (maxBytes >= 1)
            fraction = static_cast<double>(total) / static_cast<double>(maxBytes);
        else if (maxCount > 0)
            fraction = static_cast<double>(c.items.size()) / static_cast<double>(maxCount);
        const QString title = QString::fromStdString(c.title);
        // Items without a size are counted; a category a clean emptied is a size again.
        const bool counts = total <= 0 && !c.items.empty();
        // The position advances only for measured tiles, so the number of skipped ones before them
        // does not shift the sequence.
        out.push_back({c.id, title, counts ? QString::number(c.items.size()) : bytes(total),
                       std::clamp(fraction, 0.0, 1.0),
                       counted(static_cast<std::int64_t>(c.items.size()), "item", "items"),
                       QStringLiteral("Opens the Advanced layer at ") + title, false, position++});
    }
    return out;
}

// The cloudCleanup notes are the only ones without the Trash sentence; a section without a case of
// its own gets that sentence alone.
QStringList platformNotes(Section section)
{
    const QString trash =
        QStringLiteral("Varnelle will move items to the Trash. This can be undone from the Trash.");
    switch (section) {
    case Section::cloudCleanup:
        return {qs(CloudCleanupCopy::reportOnlyNote)};
    case Section::clutter:
        return {trash, QStringLiteral("The first copy of every duplicate set is never listed, so "
                                      "a clean can never remove your last copy.")};
    case Section::applications:
        return {trash,
                QStringLiteral("Uninstall moves only the app to the Trash. Its saved data \u2014 "
                               "caches, preferences, support files \u2014 is kept. Each app shows "
                               "how it updates and, when the app reports one, its version \u2014 "
                               "Varnelle never guesses either.")};
    case Section::protection:
        return {trash, QStringLiteral(
                           "Varnelle looks for warning signs in the things your computer starts "
                           "automatically \u2014 where they run from, whether they were "
                           "downloaded from the internet, and whether they're properly "
                           "signed. It flags what looks odd for you to review.")};
    default:
        return {trash};
    }
}

// Works from the section alone and looks at no results, so the caller has to know that there is
// nothing to list.
Verdict emptyCopy(Section section)
{
    if (section == Section::cloudCleanup)
        return {qs(CloudCleanupCopy::emptyTitle),
                QStringLiteral("Varnelle found no Dropbox or cloud-drive cache on this computer.")};
    return {QStringLiteral("Nothing to clean"), QStringLiteral("Varnelle scanned ") +
                                                    qs(title(section)) +
                                                    QStringLiteral(" and found nothing "
                                                                   "reclaimable.")};
}

} // namespace SectionResults
} // namespace varnelle
