/*
 * Decides which grants a section still lacks and words the request for them. missing() keeps those
 * of the provider's ungranted entries whose scope is in requiredScopes(), and prompt() joins the
 * titles and reasons of such a list into one request.
 */
#include "core/access/SectionAccess.h"

#include "core/access/SystemAccessProvider.h"

#include <algorithm>

namespace varnelle::SectionAccess {

std::vector<AccessGrant::Scope> requiredScopes(Section section)
{
    switch (section) {
    case Section::cleanup:
    case Section::clutter:
    case Section::duskmap:
    case Section::cloudCleanup:
        return {AccessGrant::Scope::home};
    case Section::applications:
        return {AccessGrant::Scope::applications};
    // Sections not named above need no grant, so missing() returns empty for them without fetching
    // the provider's list.
    default:
        return {};
    }
}

std::vector<AccessGrant> missing(Section section, SystemAccessProvider* provider)
{
    if (!provider || !provider->requiresAccessGrants())
        return {};
    const auto required = requiredScopes(section);
    if (required.empty())
        return {};
    std::vector<AccessGrant> out;
    for (auto& grant : provider->missingAccessGrants())
        if (std::find(required.begin(), required.end(), grant.scope) != required.end())
            out.push_back(std::move(grant));
    return out;
}

Prompt prompt(Section section, const std::vector<AccessGrant>& missing)
{
    // Cloud cleanup has fixed wording, so `missing` is not read for it.
    if (section == Section::cloudCleanup)
        return {
            "Varnelle needs access to your Home folder to check cloud caches",
            "Dropbox and other cloud drives keep their local caches inside your Home folder. Allow "
            "access once and Varnelle can measure them. Nothing is changed.",
            "Allow access"};

    std::string names;
    std::string reasons;
    for (const auto& grant : missing) {
        auto name = grant.title;
        // The title lands in the middle of a sentence, so only a leading "Your " is lowered: "Your
        // Home folder" and "Applications" become "your Home folder and Applications".
        if (name.starts_with("Your "))
            name.replace(0, 5, "your ");
        if (!names.empty())
            names += " and ";
        names += name;
        if (!reasons.empty())
            reasons += ' ';
        reasons += grant.reason;
    }
    // An empty list still has to give a complete title, which then ends in "needs access to a
    // folder".
    if (names.empty())
        names = "a folder";
    return {std::string(title(section)) + " needs access to " + names,
            reasons +
                " Allow access once and Varnelle can look. Nothing is changed until you review it.",
            "Allow access"};
}

} // namespace varnelle::SectionAccess
