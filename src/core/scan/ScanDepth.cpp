/*
 * Resolves a stored depth and turns it into the sections to scan.
 */
#include "core/scan/ScanDepth.h"

namespace varnelle {

std::optional<ScanDepth> scanDepthFromRaw(std::string_view raw)
{
    for (const auto& entry : kScanDepths)
        if (entry.rawValue == raw)
            return entry.value;
    return std::nullopt;
}

ScanDepth resolveScanDepth(const std::optional<std::string>& stored)
{
    if (!stored)
        return ScanDepth::extensive;
    // Matching is exact, so a stored "Quick" gives extensive, not quick.
    return scanDepthFromRaw(*stored).value_or(ScanDepth::extensive);
}

std::vector<Section> sections(ScanDepth depth)
{
    // Quick returns these three, regular five and extensive six; appending keeps the shallower
    // list as a prefix of the deeper one.
    std::vector<Section> out{Section::cleanup, Section::protection, Section::performance};
    if (depth == ScanDepth::quick)
        return out;
    out.push_back(Section::applications);
    out.push_back(Section::clutter);
    if (depth == ScanDepth::extensive)
        out.push_back(Section::duskmap);
    return out;
}

std::vector<Section> plannedSections(ScanDepth depth,
                                     const std::function<bool(Section)>& isScannable)
{
    std::vector<Section> out;
    // isScannable must hold a callable, since it is called for each section of the depth.
    for (auto section : sections(depth))
        if (isScannable(section))
            out.push_back(section);
    return out;
}

} // namespace varnelle
