#include "shell/OnboardingView.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <string>

using namespace varnelle;

namespace {

bool speaksOfBattery(std::string_view text)
{
    return text.find("battery") != std::string_view::npos;
}

} // namespace

// Each page of the walk, with and without a battery: the battery is named only where there is
// one, "Skip" is offered on every page but the last, and the last ends on "Get started".
TEST(OnboardingView, SkipLeavesOnTheLastPageAndTheBatteryIsNamedOnlyWhereThereIsOne)
{
    for (const bool battery : {true, false}) {
        SCOPED_TRACE(battery ? "with a battery" : "without a battery");
        bool finished = false;
        OnboardingView view([&](bool) { finished = true; }, nullptr, battery);
        view.show();
        bool named = false;
        for (std::size_t page = 0; page < OnboardingView::pages.size(); ++page) {
            ASSERT_EQ(view.page(), int(page));
            const bool last = page + 1 == OnboardingView::pages.size();
            EXPECT_EQ(view.skipButton()->isVisible(), !last) << "page " << page;
            EXPECT_EQ(view.primaryButton()->text(),
                      last ? QStringLiteral("Get started") : QStringLiteral("Continue"));
            const auto body = OnboardingView::body(page, battery);
            EXPECT_FALSE(body.empty());
            named = named || speaksOfBattery(body);
            if (!battery)
                EXPECT_FALSE(speaksOfBattery(body)) << "page " << page << ": " << body;
            view.primaryButton()->click();
        }
        EXPECT_EQ(named, battery);
        EXPECT_TRUE(finished);
    }
}
