/*
 * These tests pin down how access grants are described and stored, which of them a section reports
 * as missing, how the request for them is worded, and how nested system dialogs are counted. The
 * helper grant() supplies grants with short, distinct texts, so the wording tests can tell which
 * text ended up where. FakeProvider stands between those grants and SectionAccess, and a test
 * changes its public fields between calls to move from one situation to the next.
 */
#include "core/access/AccessGrant.h"
#include "core/access/SectionAccess.h"
#include "core/access/SystemAccessProvider.h"
#include "core/access/SystemConfirmation.h"
#include "core/base/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace varnelle {
namespace {

using Scope = AccessGrant::Scope;

AccessGrant grant(Scope scope, bool granted)
{
    switch (scope) {
    case Scope::home:
        return {scope, granted, "Your Home folder", "Home is closed.", "Scan caches.", "~"};
    case Scope::applications:
        return {scope,
                granted,
                "Your Applications folder",
                "Apps are closed.",
                "List apps.",
                "/usr/share/applications"};
    case Scope::fullDiskAccess:
        return {scope,      granted,   "Full Disk Access", "Some folders are closed.",
                "See all.", "Settings"};
    }
    // Reached only by a value outside the three scopes; the switch has no default.
    return {};
}

// Answers from its two public fields. Neither is derived from the other: `needsGrants` can be
// false while `grants` still holds refused ones. A request is refused at once, before
// requestAccess returns.
class FakeProvider final : public SystemAccessProvider {
public:
    bool needsGrants = true;
    std::vector<AccessGrant> grants;
    bool requiresAccessGrants() const override { return needsGrants; }
    std::vector<AccessGrant> accessGrants() override { return grants; }
    void requestAccess(Scope, QObject*, Granted done) override { done(false); }
};

TEST(AccessGrant, ScopesAndJson)
{
    EXPECT_EQ(allAccessScopes(),
              (std::array<Scope, 3>{Scope::home, Scope::applications, Scope::fullDiskAccess}));
    EXPECT_TRUE(opensSystemSettings(Scope::fullDiskAccess));
    EXPECT_FALSE(opensSystemSettings(Scope::home));
    // Raw names are matched with their case, so "Home" is no scope.
    EXPECT_EQ(accessScopeFromRaw("Home"), std::nullopt);
    const auto g = grant(Scope::applications, true);
    EXPECT_EQ(g.id(), "applications");
    nlohmann::json j = g;
    EXPECT_EQ(j.at("scope"), "applications");
    EXPECT_EQ(j.get<AccessGrant>(), g);
    // An unknown scope in stored JSON must raise DecodingError, not turn into some default scope.
    j["scope"] = "photos";
    EXPECT_THROW(j.get<AccessGrant>(), DecodingError);
    auto other = g;
    other.suggestedPath = "/opt";
    EXPECT_NE(std::hash<AccessGrant>{}(g), std::hash<AccessGrant>{}(other));
}

TEST(SectionAccess, MissingGrantsPerSection)
{
    FakeProvider provider;
    // Home and Full Disk Access are refused, Applications is granted. Cleanup then reports only
    // Home although Full Disk Access is refused too, while the provider's own list counts both.
    provider.grants = {grant(Scope::home, false), grant(Scope::applications, true),
                       grant(Scope::fullDiskAccess, false)};
    EXPECT_TRUE(SectionAccess::missing(Section::halvorn, &provider).empty());
    EXPECT_TRUE(SectionAccess::missing(Section::applications, &provider).empty());
    EXPECT_EQ(SectionAccess::missing(Section::cleanup, &provider),
              std::vector<AccessGrant>{grant(Scope::home, false)});
    // A null provider is accepted and means that nothing is missing.
    EXPECT_TRUE(SectionAccess::missing(Section::cleanup, nullptr).empty());
    EXPECT_EQ(provider.missingAccessGrants().size(), 2u);

    // Index 1 is the Applications grant, so now all three are refused.
    provider.grants[1].isGranted = false;
    EXPECT_EQ(SectionAccess::missing(Section::applications, &provider),
              std::vector<AccessGrant>{grant(Scope::applications, false)});
    // With all three still refused, a provider that requires no grants must leave every section
    // with nothing missing.
    provider.needsGrants = false;
    for (auto s : allSections())
        EXPECT_TRUE(SectionAccess::missing(s, &provider).empty()) << rawValue(s);
}

TEST(SectionAccess, PromptWording)
{
    const auto cloud = SectionAccess::prompt(Section::cloudCleanup, {grant(Scope::home, false)});
    EXPECT_EQ(cloud.title, "Varnelle needs access to your Home folder to check cloud caches");
    // For cloud cleanup an empty list gives the same prompt as a refused Home grant.
    EXPECT_EQ(SectionAccess::prompt(Section::cloudCleanup, {}), cloud);

    // With no grant to name, the title falls back to "a folder".
    EXPECT_EQ(SectionAccess::prompt(Section::clutter, {}).title,
              "Pellwick needs access to a folder");
    const auto cleanup = SectionAccess::prompt(Section::cleanup, {grant(Scope::home, false)});
    EXPECT_EQ(cleanup.title, "Cleanup needs access to your Home folder");
    EXPECT_EQ(cleanup.message, "Home is closed. Allow access once and Varnelle can look. Nothing "
                               "is changed until you review it.");
    EXPECT_EQ(cleanup.button, "Allow access");
    // Two grants are joined by "and" in the order passed in, not in the order of
    // allAccessScopes(), and their explanations follow that same order in the message.
    const auto two =
        SectionAccess::prompt(Section::applications, {grant(Scope::fullDiskAccess, false),
                                                      grant(Scope::applications, false)});
    EXPECT_EQ(two.title,
              "Applications needs access to Full Disk Access and your Applications folder");
    EXPECT_TRUE(two.message.starts_with("Some folders are closed. Apps are closed. Allow"));
}

TEST(SystemConfirmation, DepthNeverGoesBelowZero)
{
    SystemConfirmation confirmation;
    int published = 0;
    QObject::connect(&confirmation, &SystemConfirmation::isActiveChanged, [&] { ++published; });
    confirmation.begin();
    confirmation.end();
    // The surplus end() must leave the depth at 0. If it went to -1, the next begin() would only
    // bring it back to 0 and isActive() would wrongly stay false.
    confirmation.end();
    EXPECT_FALSE(confirmation.isActive());
    confirmation.begin();
    EXPECT_TRUE(confirmation.isActive());
    confirmation.end();
    EXPECT_FALSE(confirmation.isActive());
    // Five calls give five signals: the surplus end() is announced too, although the state stays
    // inactive.
    EXPECT_EQ(published, 5);
}

TEST(SystemConfirmation, ScopesNestAndEndOnFailure)
{
    SystemConfirmation confirmation;
    {
        SystemConfirmation::Scope outer(confirmation);
        try {
            // The depth goes from 1 to 2 here, and unwinding from the throw brings it back to 1.
            // The outer scope therefore still holds the confirmation active after the catch, and
            // only its own end brings the depth to 0.
            SystemConfirmation::Scope inner(confirmation);
            throw std::runtime_error("dialog failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(confirmation.isActive());
    }
    EXPECT_FALSE(confirmation.isActive());
}

} // namespace
} // namespace varnelle
