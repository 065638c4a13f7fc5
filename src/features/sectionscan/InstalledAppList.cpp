/*
 * Selects, searches, orders and words the installed applications for display. The functions keep
 * no state and hand back new lists or strings, leaving the caller's items untouched. A short list
 * is made by searching first, then sorting, then cutting to a limit. The label functions treat
 * blank optional text as absent and never show the byte count of an unmeasured item as a size.
 */
#include "features/sectionscan/InstalledAppList.h"

#include "core/scan/ScanEventCopy.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/LocalizedCompare.h"
#include "core/text/QtStrings.h"

#include <algorithm>

namespace varnelle::InstalledAppList {

namespace {

// Decomposed, without combining marks, case-folded: "Café" and "CAFE" read alike.
QString folded(const QString& text)
{
    // Decomposing splits "é" into "e" and a combining accent, which the loop can then drop; a
    // precomposed letter would keep its accent.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

// The trimmed text when it has anything but white space.
std::optional<QString> nonBlank(const OptionalText& text)
{
    // Absent, empty and all-space text all come back as nullopt, so callers need a single value_or
    // for their fallback.
    if (!text)
        return std::nullopt;
    QString trimmed = qs(*text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

// Keeps the order of categories and of items within them. Nothing is merged: an application listed
// in two categories appears twice.
std::vector<ScanItem> applications(const std::vector<ScanCategory>& categories)
{
    std::vector<ScanItem> apps;
    for (const auto& c : categories)
        for (const auto& i : c.items)
            if (i.kind == ItemKind::application)
                apps.push_back(i);
    return apps;
}

std::vector<ScanItem> search(const std::vector<ScanItem>& items, const QString& query)
{
    const QString trimmed = query.trimmed();
    // A blank query filters nothing and keeps the given order.
    if (trimmed.isEmpty())
        return items;
    const QString needle = folded(trimmed);
    std::vector<ScanItem> kept;
    for (const auto& i : items) {
        // Name and detail are joined by a space and searched as one string, so a match may run
        // from the end of the name into the detail. The query must appear as one unbroken piece,
        // not as scattered words.
        const QString searched = qs(i.displayName) + QLatin1Char(' ') + qs(i.detail.value_or(""));
        if (folded(searched).contains(needle))
            kept.push_back(i);
    }
    return kept;
}

std::vector<ScanItem> sortedLargestFirst(std::vector<ScanItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        // Measured items come first. Bytes are compared only between two measured items, so sizes
        // of 9 and 5 come out as 9, 5, then the unmeasured ones by name. Equal sizes also fall
        // back to the name, and the stable sort keeps the incoming order when names tie too.
        if (a.isSizeMeasured != b.isSizeMeasured)
            return a.isSizeMeasured;
        if (a.isSizeMeasured && a.bytes != b.bytes)
            return a.bytes > b.bytes;
        return localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
    });
    return items;
}

std::vector<ScanItem> topApps(const std::vector<ScanItem>& items, const QString& query, int limit)
{
    auto matches = sortedLargestFirst(search(items, query));
    // Cut after sorting, so the largest matches stay. The limit can only shorten the list: 12
    // matches with limit 5 leave 5, 3 matches stay 3, and a negative limit counts as 0.
    matches.resize(std::min(matches.size(), static_cast<std::size_t>(std::max(limit, 0))));
    return matches;
}

QString viewAllLabel(int shown, int total)
{
    // Showing 5 of 12 gives "View all 12 apps"; once nothing is held back, 0 of 0 included, the
    // label offers details instead.
    if (shown >= total)
        return QStringLiteral("Show every detail");
    return QStringLiteral("View all %1 apps").arg(total);
}

QString sizeLabel(const ScanItem& item)
{
    if (!item.isSizeMeasured)
        return QString::fromUtf8(ScanEventCopy::calculating.data(),
                                 static_cast<qsizetype>(ScanEventCopy::calculating.size()));
    return qs(formattedBytes(item.bytes));
}

QString updateSourceLabel(const ScanItem& item)
{
    return nonBlank(item.detail).value_or(QString::fromUtf8(unknownUpdateSource));
}

QString advancedDetail(const ScanItem& item)
{
    // The path stands in when there is no usable detail. A version of "1.2" goes in front as
    // "Version 1.2 · " and a blank one is left out along with its separator.
    const QString source = nonBlank(item.detail).value_or(qs(item.path));
    if (const auto version = nonBlank(item.version))
        return QStringLiteral("Version ") + *version + QStringLiteral(" \u00b7 ") + source;
    return source;
}

QString emptyMessage(const QString& query, int totalInstalled)
{
    const QString trimmed = query.trimmed();
    // The query is blamed only when there was something to search; with no applications at all,
    // the general message is used even if a query was typed.
    if (!trimmed.isEmpty() && totalInstalled != 0)
        return QStringLiteral("No installed app matches \u201c") + trimmed +
               QStringLiteral("\u201d.");
    return QStringLiteral("Varnelle found no installed applications to list.");
}

QString rowAccessibleLabel(const ScanItem& item)
{
    const QString size = item.isSizeMeasured ? qs(formattedBytes(item.bytes))
                                             : QStringLiteral("size still being calculated");
    return qs(item.displayName) + QStringLiteral(", ") + size + QStringLiteral(", ") +
           updateSourceLabel(item);
}

} // namespace varnelle::InstalledAppList
