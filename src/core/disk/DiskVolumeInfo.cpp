/*
 * Builds the identifier, the descriptive line and the JSON form of a volume. The optional fields
 * shape all three: stableID puts placeholders in their stead, detailSummary leaves their parts
 * out, and the JSON functions pass them through separate optional helpers.
 */
#include "core/disk/DiskVolumeInfo.h"

#include "core/base/Saturating.h"
#include "core/settings/JsonCoding.h"
#include "core/text/ByteCountFormatting.h"

#include <vector>

namespace varnelle {

std::string DiskVolumeInfo::stableID(const std::optional<std::string>& uuid,
                                     const std::string& name,
                                     std::optional<std::int64_t> capacityBytes,
                                     const std::optional<std::string>& filesystem)
{
    if (uuid && !uuid->empty())
        return *uuid;
    // Unknown capacity and a capacity of 0 give the same text: a volume "Data" with neither
    // capacity nor file system becomes "vol:Data|0|". Changing this format changes the id of every
    // volume without a UUID.
    return "vol:" + name + "|" + std::to_string(capacityBytes.value_or(0)) + "|" +
           filesystem.value_or(std::string());
}

std::string DiskVolumeInfo::defaultTargetName(bool hasChooser)
{
    return hasChooser ? "Startup disk" : "This device's storage";
}

std::string DiskVolumeInfo::detailSummary(std::optional<std::int64_t> testBytes,
                                          const std::optional<std::string>& testLabel) const
{
    // The connection label is always the first part, so the list is never empty.
    std::vector<std::string> parts{std::string(label(connection))};
    if (isWritable)
        parts.emplace_back("Writable");
    if (filesystem) {
        std::string upper = *filesystem;
        // Only ASCII letters are raised, whatever the locale: "ext4" becomes "EXT4" and other
        // bytes stay as they are.
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        parts.push_back(std::move(upper));
    }
    if (capacityBytes)
        parts.push_back(formattedBytes(*capacityBytes));
    if (freeBytes)
        parts.push_back(formattedBytes(*freeBytes) + " free");
    // Keep this threshold in step with DiskVolumeGate::hasEnoughFreeSpace. For a test of
    // 1,000,000,000 bytes, 1,500,000,000 free is below the 2,000,000,000 needed, so the note
    // appears; unknown free space brings it too.
    if (testBytes && (!freeBytes || *freeBytes < saturatingMul(*testBytes, 2)))
        parts.push_back("not enough free space for a " +
                        (testLabel ? *testLabel : formattedBytes(*testBytes)) + " test");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += " \u00B7 ";
        out += parts[i];
    }
    return out;
}

void to_json(nlohmann::json& j, const DiskVolumeInfo& v)
{
    j = nlohmann::json{{"id", v.id},
                       {"name", v.name},
                       {"mountPath", v.mountPath},
                       {"connection", v.connection},
                       {"isWritable", v.isWritable},
                       {"isNetwork", v.isNetwork}};
    jsoncoding::putOptional(j, "filesystem", v.filesystem);
    jsoncoding::putOptional(j, "capacityBytes", v.capacityBytes);
    jsoncoding::putOptional(j, "freeBytes", v.freeBytes);
}

void from_json(const nlohmann::json& j, DiskVolumeInfo& v)
{
    using namespace jsoncoding;
    requireObject(j, "a volume");
    // Fields are gathered in a local value and moved over at the end, so an exception on the way
    // leaves the caller's volume unchanged.
    DiskVolumeInfo out;
    out.id = required<std::string>(j, "id");
    out.name = required<std::string>(j, "name");
    out.mountPath = required<std::string>(j, "mountPath");
    out.connection = required<DiskConnectionKind>(j, "connection");
    out.filesystem = optional<std::string>(j, "filesystem");
    out.capacityBytes = optional<std::int64_t>(j, "capacityBytes");
    out.freeBytes = optional<std::int64_t>(j, "freeBytes");
    out.isWritable = required<bool>(j, "isWritable");
    out.isNetwork = required<bool>(j, "isNetwork");
    v = std::move(out);
}

} // namespace varnelle
