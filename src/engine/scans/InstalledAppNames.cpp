/*
 * Takes a snapshot of application names from the desktop entries, then answers lookups from that
 * map without touching the disk again.
 */
#include "engine/scans/InstalledAppNames.h"

#include "core/text/ItemDisplayName.h"
#include "platform/DesktopEntryFinder.h"

namespace varnelle {

InstalledAppNames InstalledAppNames::gather(std::vector<std::filesystem::path> directories,
                                            const std::string& locale, std::stop_token stop)
{
    constexpr std::string_view kSuffix = ".desktop";
    InstalledAppNames names;
    const platform::DesktopEntryFinder finder(std::move(directories), platform::Subfolders::include,
                                              stop);
    for (const auto& file : finder.entries()) {
        auto name = file.entry.name(locale);
        // The suffix is cut off, so "org.gimp.GIMP.desktop" is stored as "org.gimp.GIMP". Since
        // emplace never overwrites, the first entry with a usable name wins for a repeated ID.
        if (name && !name->empty() && file.id.ends_with(kSuffix))
            names.byID.emplace(file.id.substr(0, file.id.size() - kSuffix.size()), *name);
    }
    return names;
}

std::optional<std::string> InstalledAppNames::nameOf(const std::string& id) const
{
    if (auto it = byID.find(id); it != byID.end())
        return it->second;
    return std::nullopt;
}

std::string InstalledAppNames::displayName(std::string_view name) const
{
    // The lookup is handed over as a callback, so the name rules stay in ItemDisplayName and this
    // type supplies only the data.
    return ItemDisplayName::friendly(name, [this](const std::string& id) { return nameOf(id); });
}

} // namespace varnelle
