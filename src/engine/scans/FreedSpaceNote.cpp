/*
 * Builds the sentences that explain space kept in use by hard links. The entry's measured figures
 * choose between the file and the folder wording, and the result can then be appended to an
 * existing detail text.
 */
#include "engine/scans/FreedSpaceNote.h"

#include "core/base/Saturating.h"
#include "core/text/ByteCountFormatting.h"

#include <utility>

namespace varnelle {

std::string FreedSpaceNote::forFile(std::int64_t bytes, std::uint64_t linkCount)
{
    // The link count includes the file's own name, so 3 links give "2 other names keep". Counts of
    // 0 and 1 fall back to one other name, which also avoids unsigned wraparound at 0.
    const auto others = linkCount > 1 ? linkCount - 1 : 1;
    const std::string keepers =
        others == 1 ? "another name keeps" : std::to_string(others) + " other names keep";
    return formattedBytes(bytes) + ", but " + keepers +
           " this file \u2014 cleaning it frees nothing.";
}

std::string FreedSpaceNote::forFolder(std::int64_t freedBytes, std::int64_t keptBytes)
{
    const std::string frees = freedBytes > 0 ? formattedBytes(freedBytes) : "nothing";
    return formattedBytes(saturatingAdd(freedBytes, keptBytes)) + ", but other names keep " +
           formattedBytes(keptBytes) + " of its files \u2014 cleaning it frees " + frees + ".";
}

std::optional<std::string> FreedSpaceNote::of(const FileEntry& entry)
{
    if (entry.keptByOtherNames <= 0)
        return std::nullopt;
    if (!entry.isDirectory)
        return forFile(entry.keptByOtherNames, entry.linkCount);
    // For a folder, size is passed as the part that is freed, so the total shown is size plus the
    // kept bytes.
    return forFolder(entry.size, entry.keptByOtherNames);
}

std::optional<std::string> FreedSpaceNote::joined(std::optional<std::string> detail,
                                                  std::optional<std::string> note)
{
    if (!note)
        return detail;
    if (!detail)
        return note;
    return *detail + " \u00B7 " + *note;
}

} // namespace varnelle
