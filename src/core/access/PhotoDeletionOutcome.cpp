/*
 * Works out from sets of photo ids what a deletion achieved, and words the notes about it.
 * settle() splits the requested ids into those gone beforehand, those deleted and those still
 * present. isNotice() recognises informational notes by their text alone, so its fragments and the
 * wording in goneNotice() must change together.
 */
#include "core/access/PhotoDeletionOutcome.h"

namespace varnelle::PhotoDeletionOutcome {

std::string goneNotice(std::int64_t count)
{
    const auto n = std::to_string(count);
    if (count == 1)
        return n + " photo had already left the library before the delete ran, so it was not "
                   "counted.";
    return n + " photos had already left the library before the delete ran, so they were not "
               "counted.";
}

bool isNotice(std::string_view text)
{
    if (text == declinedNotice)
        return true;
    return text.ends_with("not counted.") &&
           text.find("already left the library") != std::string_view::npos;
}

Settled settle(const std::vector<std::string>& requested, const std::set<std::string>& found,
               bool changeSucceeded, bool declined, const std::set<std::string>& stillPresent,
               const std::optional<std::string>& failure)
{
    Settled result;
    std::int64_t gone = 0;
    for (const auto& id : requested)
        if (!found.contains(id))
            ++gone;
    if (gone > 0)
        result.notes.push_back(goneNotice(gone));

    // After a failed change `deleted` stays empty, and a decline takes precedence over any
    // `failure` text.
    if (!changeSucceeded) {
        if (declined) {
            result.notes.emplace_back(declinedNotice);
            result.declined = true;
            return result;
        }
        // Nothing was left to delete, so the note about photos already gone is enough and no
        // failure is reported.
        if (found.empty())
            return result;
        result.notes.push_back("Photos: " +
                               failure.value_or("the system did not delete the selected photos."));
        return result;
    }

    // Example: requested a, b, c with found a, b and stillPresent b gives deleted a, one note for
    // c and one for b.
    std::int64_t left = 0;
    for (const auto& id : requested) {
        if (!found.contains(id))
            continue;
        if (stillPresent.contains(id))
            ++left;
        else
            result.deleted.push_back(id);
    }
    if (left == 1)
        result.notes.emplace_back("Photos: 1 photo is still in the library after the delete.");
    else if (left > 1)
        result.notes.push_back("Photos: " + std::to_string(left) +
                               " photos are still in the library after the delete.");
    return result;
}

} // namespace varnelle::PhotoDeletionOutcome
