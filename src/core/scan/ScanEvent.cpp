/*
 * Gives event kinds their names and checks at compile time that the payload variant fits them.
 */
#include "core/scan/ScanEvent.h"

#include <array>

namespace varnelle {

namespace {

// Indexed by Kind, so the order must follow that enum; the assertions below don't check the texts.
constexpr std::array<std::string_view, 11> kKindNames{
    "sectionStarted", "categoryStarted", "itemFound", "categoryUpdated",
    "progress",       "scopeSkipped",    "warning",   "sectionCompleted",
    "scanCompleted",  "failed",          "cancelled",
};

// kind() casts the variant index, so a shifted alternative would report the wrong kind. The checks
// pin the count, cancelled at 10 and categoryUpdated at 3.
static_assert(std::variant_size_v<ScanEvent::Payload> == kKindNames.size());
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ScanEvent::Kind::cancelled),
                                              ScanEvent::Payload>,
                   ScanEvent::Cancelled>);
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<std::size_t>(ScanEvent::Kind::categoryUpdated),
                                         ScanEvent::Payload>,
              ScanEvent::CategoryUpdated>);

} // namespace

std::string_view name(ScanEvent::Kind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

} // namespace varnelle
