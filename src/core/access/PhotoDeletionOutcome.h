#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// Settles what a deletion from a photo library really did after the system's own
// confirmation: which photos are gone, and the notes the person reads. No photo library
// exists on Linux, so nothing calls these yet; the rules stand ready for one.
namespace PhotoDeletionOutcome {

struct Settled {
    std::vector<std::string> deleted;
    std::vector<std::string> notes;
    bool declined = false;

    bool operator==(const Settled&) const = default;
};

inline constexpr std::string_view declinedNotice =
    "You kept the selected photos in Apple's confirmation, so none were deleted.";

// "<n> photo had already left the library …" / "<n> photos had …".
std::string goneNotice(std::int64_t count);

// True for the informational notes above, false for failures.
bool isNotice(std::string_view text);

Settled settle(const std::vector<std::string>& requested, const std::set<std::string>& found,
               bool changeSucceeded, bool declined, const std::set<std::string>& stillPresent,
               const std::optional<std::string>& failure);

} // namespace PhotoDeletionOutcome
} // namespace varnelle
