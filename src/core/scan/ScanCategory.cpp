/*
 * Derives byte totals from a category's items, filters category lists and converts categories to
 * and from JSON. The member totals each pass a different item test to sumBytes(), and nothing is
 * cached, so a change to the items shows in the next call. measured() and notScanned() split a
 * list into two complementary sets of copies by whether a reason is present. The two JSON
 * functions must agree on their key names.
 */
#include "core/scan/ScanCategory.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"

namespace varnelle {

namespace {

template <typename Filter> std::int64_t sumBytes(const std::vector<ScanItem>& items, Filter passes)
{
    std::int64_t total = 0;
    for (const auto& item : items)
        if (passes(item))
            total = saturatingAdd(total, item.bytes);
    return total;
}

} // namespace

std::int64_t ScanCategory::totalBytes() const
{
    return sumBytes(items, [](const ScanItem&) { return true; });
}

std::int64_t ScanCategory::reclaimableBytes() const
{
    // With removable items of 5 and 7 bytes and a fixed one of 9, this gives 12 while totalBytes()
    // gives 21.
    return sumBytes(items, [](const ScanItem& i) { return i.isRemovable; });
}

std::int64_t ScanCategory::measuredBytes() const
{
    return sumBytes(items, [](const ScanItem& i) { return i.countsTowardTotal; });
}

std::int64_t ScanCategory::defaultSelectedBytes() const
{
    // A default selection that can't be removed adds nothing, so for sizes of zero or more this
    // never exceeds reclaimableBytes().
    return sumBytes(items,
                    [](const ScanItem& i) { return i.isSelectedByDefault && i.isRemovable; });
}

std::int64_t measuredBytes(const std::vector<ScanCategory>& categories)
{
    std::int64_t total = 0;
    for (const auto& category : categories)
        total = saturatingAdd(total, category.measuredBytes());
    return total;
}

std::vector<ScanCategory> measured(const std::vector<ScanCategory>& categories)
{
    std::vector<ScanCategory> out;
    for (const auto& category : categories)
        if (!category.isNotScanned())
            out.push_back(category);
    return out;
}

std::vector<ScanCategory> notScanned(const std::vector<ScanCategory>& categories)
{
    std::vector<ScanCategory> out;
    for (const auto& category : categories)
        if (category.isNotScanned())
            out.push_back(category);
    return out;
}

void to_json(nlohmann::json& j, const ScanCategory& category)
{
    j = nlohmann::json{
        {"id", category.id},       {"section", category.section},
        {"title", category.title}, {"iconName", category.iconName},
        {"items", category.items}, {"status", category.status},
    };
    jsoncoding::putOptional(j, "subtitle", category.subtitle);
    jsoncoding::putOptional(j, "notScannedReason", category.notScannedReason);
}

void from_json(const nlohmann::json& j, ScanCategory& category)
{
    using namespace jsoncoding;
    requireObject(j, "a category");
    // Decoding fills a local value, so an exception part-way leaves the caller's category
    // unchanged.
    ScanCategory out;
    out.id = required<std::string>(j, "id");
    out.section = required<Section>(j, "section");
    out.title = required<std::string>(j, "title");
    out.subtitle = optional<std::string>(j, "subtitle");
    out.iconName = required<std::string>(j, "iconName");
    // A missing list and a non-array are both errors, while an empty array is accepted. The end
    // test comes first because an end iterator must not be dereferenced.
    const auto& items = j.find("items");
    if (items == j.end() || !items->is_array())
        throw DecodingError("a category needs an \"items\" list");
    out.items = items->get<std::vector<ScanItem>>();
    out.status = required<CategoryStatus>(j, "status");
    out.notScannedReason = optional<std::string>(j, "notScannedReason");
    category = std::move(out);
}

} // namespace varnelle
