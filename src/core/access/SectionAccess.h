#pragma once

#include "core/access/AccessGrant.h"
#include "core/base/Section.h"

#include <string>
#include <vector>

namespace varnelle {

class SystemAccessProvider;

// Which sections cannot scan without which grants, and how the request is worded.
namespace SectionAccess {

struct Prompt {
    std::string title;
    std::string message;
    std::string button;

    bool operator==(const Prompt&) const = default;
};

// One scope or none.
std::vector<AccessGrant::Scope> requiredScopes(Section section);

// The provider's missing grants that the section needs, in the provider's order; empty
// without a provider or when the provider needs no grants.
std::vector<AccessGrant> missing(Section section, SystemAccessProvider* provider);

Prompt prompt(Section section, const std::vector<AccessGrant>& missing);

} // namespace SectionAccess
} // namespace varnelle
