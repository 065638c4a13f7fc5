/*
 * Defines the kinds of found items together with one table that holds each kind's raw value, title
 * and symbol name. The enumerator's number is the row index: info() reads the row directly, and
 * the three text accessors go through it. Raw strings travel the other way through
 * itemKindFromRaw(), which searches the same table, so both directions share one spelling. A hash
 * specialisation lets kinds serve as keys in unordered containers.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// What kind of thing a scan found. The raw value (the case name) is what is stored and sent.
enum class ItemKind : std::uint8_t {
    // A new kind needs a row at the same position in kItemKinds, and a larger array size both
    // there and in allItemKinds().
    cache,
    log,
    temp,
    trash,
    browserData,
    devJunk,
    devJunkHeavy,
    duplicate,
    largeFile,
    oldFile,
    screenshot,
    application,
    loginItem,
    cloudCopy,
    threat,
    privacyTrace,
    photoLibrary,
    blurryPhoto,
    other,
};

struct ItemKindInfo {
    ItemKind value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbolName;
};

// Rows follow the enum order: devJunk has the value 5, so its row is the sixth.
inline constexpr std::array<ItemKindInfo, 19> kItemKinds{{
    {ItemKind::cache, "cache", "Caches", "internaldrive"},
    {ItemKind::log, "log", "Logs", "doc.text"},
    {ItemKind::temp, "temp", "Temp files", "clock.badge.xmark"},
    {ItemKind::trash, "trash", "Trash", "trash"},
    {ItemKind::browserData, "browserData", "Browser data", "safari"},
    {ItemKind::devJunk, "devJunk", "Developer junk", "hammer"},
    {ItemKind::devJunkHeavy, "devJunkHeavy", "Developer data", "shippingbox"},
    {ItemKind::duplicate, "duplicate", "Duplicates", "doc.on.doc"},
    {ItemKind::largeFile, "largeFile", "Large files", "doc.viewfinder"},
    {ItemKind::oldFile, "oldFile", "Old files", "calendar.badge.clock"},
    {ItemKind::screenshot, "screenshot", "Screenshots", "camera.viewfinder"},
    {ItemKind::application, "application", "Applications", "app"},
    {ItemKind::loginItem, "loginItem", "Startup items", "power"},
    {ItemKind::cloudCopy, "cloudCopy", "Cloud copies", "icloud"},
    {ItemKind::threat, "threat", "Threats", "exclamationmark.shield"},
    {ItemKind::privacyTrace, "privacyTrace", "Privacy traces", "eye.slash"},
    {ItemKind::photoLibrary, "photoLibrary", "Photo library", "photo.on.rectangle"},
    {ItemKind::blurryPhoto, "blurryPhoto", "Blurry photos", "photo.trianglebadge.exclamationmark"},
    {ItemKind::other, "other", "Other", "doc"},
}};

// There is no range check, so the kind must be a declared enumerator: a cast from 19 would index
// past the table. The result refers to static data and stays valid for the whole program.
constexpr const ItemKindInfo& info(ItemKind kind)
{
    return kItemKinds[static_cast<std::size_t>(kind)];
}

constexpr std::string_view rawValue(ItemKind k)
{
    return info(k).rawValue;
}
constexpr std::string_view title(ItemKind k)
{
    return info(k).title;
}
constexpr std::string_view symbolName(ItemKind k)
{
    return info(k).symbolName;
}

// Exactly the nineteen case names, case-sensitive; anything else is no kind.
std::optional<ItemKind> itemKindFromRaw(std::string_view raw);

// All nineteen, in declaration order.
std::array<ItemKind, 19> allItemKinds();

// JSON: the bare raw value; decoding an unknown string throws DecodingError.
void to_json(nlohmann::json& j, ItemKind kind);
void from_json(const nlohmann::json& j, ItemKind& kind);

} // namespace varnelle

template <> struct std::hash<varnelle::ItemKind> {
    std::size_t operator()(varnelle::ItemKind k) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(k));
    }
};
