/*
 * Checks the section names and texts, the choice of app edition and the ISO date format. The
 * edition test changes environment variables, which the whole process shares, so it unsets each
 * one it has set.
 */
#include "core/base/Section.h"
#include "core/base/Errors.h"
#include "core/settings/AppConfig.h"
#include "core/settings/JsonDates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unistd.h>

namespace varnelle {
namespace {

TEST(Section, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(sectionFromRaw("halvorn"), Section::halvorn);
    EXPECT_EQ(sectionFromRaw("cloudCleanup"), Section::cloudCleanup);
    // Lookup is exact: a wrong capital, a missing one or a leading space each give nullopt.
    for (const char* bad : {"Halvorn", "cleanUp", "", "aichat", " halvorn"})
        EXPECT_EQ(sectionFromRaw(bad), std::nullopt) << bad;
}

TEST(Section, OrderAndTexts)
{
    const auto all = allSections();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front(), Section::halvorn);
    EXPECT_EQ(all.back(), Section::aiChat);
    for (auto s : all) {
        // Network is the one section whose page title differs from its sidebar title.
        if (s == Section::network)
            EXPECT_NE(title(s), sidebarTitle(s));
        else
            EXPECT_EQ(title(s), sidebarTitle(s)) << rawValue(s);
    }
    EXPECT_EQ(subtitle(Section::aiChat),
              "Ask about your device \xE2\x80\x94 grounded in your latest scan");
    EXPECT_EQ(subtitle(Section::network), "See what's using your bandwidth and free it up");
}

TEST(Section, JsonIsTheBareRawValue)
{
    for (auto s : allSections()) {
        nlohmann::json j = s;
        EXPECT_EQ(j, std::string(rawValue(s)));
        EXPECT_EQ(j.get<Section>(), s);
    }
    EXPECT_THROW(nlohmann::json("Cleanup").get<Section>(), DecodingError);
    // A value that isn't a string must also end in DecodingError, not in the JSON library's own
    // type error.
    EXPECT_THROW(nlohmann::json(3).get<Section>(), DecodingError);
}

TEST(AppConfig, EditionFollowsTheSandboxVariable)
{
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    // The expected result depends on where the test runs, since the Flatpak marker file alone
    // makes the edition classic.
    const bool inFlatpak = ::access("/.flatpak-info", F_OK) == 0;
    EXPECT_EQ(AppConfig::edition(),
              inFlatpak ? AppConfig::Edition::classic : AppConfig::Edition::advanced);
    ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    // The answer has to follow the variable just set, so edition() can't keep its first result.
    EXPECT_EQ(AppConfig::edition(), AppConfig::Edition::classic);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    // Flatpak sets FLATPAK_ID even where /.flatpak-info cannot be seen.
    ::setenv("FLATPAK_ID", "com.brinmoor.varnelle", 1);
    EXPECT_EQ(AppConfig::edition(), AppConfig::Edition::classic);
    ::unsetenv("FLATPAK_ID");
    EXPECT_EQ(AppConfig::editionFromRaw("Classic"), std::nullopt);
}

TEST(JsonDates, IsoUtcWithMillisecondsRoundTrips)
{
    const Date date{std::chrono::milliseconds(1'781'345'045'123)};
    const auto text = formatIsoDate(date);
    // Date 10, "T" 1, time 8, milliseconds 4 and "Z" 1 make 24 characters.
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_EQ(parseIsoDate(text), date);
    EXPECT_EQ(parseIsoDate("2026-12-13T10:00:00Z"), Date(std::chrono::seconds(1'797'156'000)));
    // Noon at two hours ahead of UTC is 10:00 UTC. A time with no zone, as in the list below, is
    // refused and not taken as local.
    EXPECT_EQ(parseIsoDate("2026-12-13T12:00:00+02:00"), parseIsoDate("2026-12-13T10:00:00Z"));
    for (const char* bad : {"", "yesterday", "2026-12-13", "2026-12-13T10:00:00"})
        EXPECT_EQ(parseIsoDate(bad), std::nullopt) << bad;
    EXPECT_THROW(dateFromJson(nlohmann::json(5)), DecodingError);
}

} // namespace
} // namespace varnelle
