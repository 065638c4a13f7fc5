/*
 * Makes the button text for a tool and converts tools to and from JSON. runLabel takes the first
 * word of the title and looks it up among leadingVerbs to choose between a short "now" form and
 * the title itself.
 */
#include "core/health/ToolAction.h"

#include "core/settings/JsonCoding.h"
#include "core/text/UnicodeText.h"

namespace varnelle {

// Entries must be lower case, since runLabel lowers the word before the lookup. The set is built
// once, on the first call.
const std::unordered_set<std::string>& ToolAction::leadingVerbs()
{
    static const std::unordered_set<std::string> verbs{
        "empty", "fix",   "clear", "free",         "flush",   "rebuild", "reset",   "repair",
        "purge", "clean", "erase", "secure-erase", "reindex", "refresh", "restart",
    };
    return verbs;
}

std::string ToolAction::runLabel() const
{
    const auto trimmed = UnicodeText::trimmedSpacesAndTabs(title);
    // The first piece between single spaces, empty pieces dropped.
    const auto start = trimmed.find_first_not_of(' ');
    // Nothing is left after trimming, so the untrimmed title is used.
    if (start == std::string::npos)
        return "Run " + title;
    const auto end = trimmed.find(' ', start);
    // Only spaces split words. "Empty Trash" gives "Empty", found as "empty" but shown with its
    // own capital; "Empty" and "Trash" joined by a tab stay one piece, match no verb and come back
    // whole.
    const auto first = trimmed.substr(start, end == std::string::npos ? end : end - start);
    if (leadingVerbs().contains(UnicodeText::lowercased(first)))
        return first + " now";
    return trimmed;
}

void to_json(nlohmann::json& j, const ToolAction& tool)
{
    j = nlohmann::json{
        {"id", tool.id},
        {"title", tool.title},
        {"subtitle", tool.subtitle},
        {"iconName", tool.iconName},
        {"isDestructive", tool.isDestructive},
        {"isAvailable", tool.isAvailable},
    };
    jsoncoding::putOptional(j, "estimatedBytes", tool.estimatedBytes);
    jsoncoding::putOptional(j, "nothingToDo", tool.nothingToDo);
}

void from_json(const nlohmann::json& j, ToolAction& tool)
{
    using namespace jsoncoding;
    requireObject(j, "a tool");
    // Decoded apart and moved over last, so an exception leaves the caller's tool as it was.
    ToolAction out;
    out.id = required<std::string>(j, "id");
    out.title = required<std::string>(j, "title");
    out.subtitle = required<std::string>(j, "subtitle");
    out.iconName = required<std::string>(j, "iconName");
    out.isDestructive = required<bool>(j, "isDestructive");
    out.isAvailable = required<bool>(j, "isAvailable");
    out.estimatedBytes = optional<std::int64_t>(j, "estimatedBytes");
    out.nothingToDo = optional<std::string>(j, "nothingToDo");
    tool = std::move(out);
}

} // namespace varnelle
