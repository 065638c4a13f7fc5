#include "shell/OnboardingView.h"

#include "ui/UiTestSupport.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/theme/ColorContrast.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>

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

// Continue tells a reader the new page's place with its words, on every page after the first
// (whose place is read with the introduction as it opens).
TEST(OnboardingView, EachNewPageIsToldWithItsPlace)
{
    OnboardingView view([](bool) {}, nullptr, false);
    view.show();
    for (int page = 2; page <= int(OnboardingView::pages.size()); ++page) {
        view.primaryButton()->click();
        QTRY_VERIFY(readerLiveRegion(&view) != nullptr);
        const QString place =
            QStringLiteral("Page %1 of %2. ").arg(page).arg(int(OnboardingView::pages.size()));
        QTRY_VERIFY2(QAccessible::queryAccessibleInterface(readerLiveRegion(&view))
                         ->text(QAccessible::Name)
                         .startsWith(place),
                     qPrintable(place));
    }
}

// The dots of the pages still to come stand out from the introduction's backdrop in both
// palettes (as a control's outline must, at 3 : 1), and the page shown is told apart from them.
TEST(OnboardingView, TheDotsOfThePagesToComeAreSeenInBothPalettes)
{
    for (const ThemeColors* colors : {&ThemeColors::dark(), &ThemeColors::light()}) {
        SCOPED_TRACE(colors->isDark ? "dark" : "light");
        test::UiHarness ui(*colors, {540, 600});
        auto* view = new OnboardingView([](bool) {}, ui.root.get(), false);
        view->resize(ui.root->size());
        ui.root->show();
        const QImage shot = view->grab().toImage();
        auto* dots = view->findChild<QWidget*>(QStringLiteral("onboarding.dots"));
        ASSERT_NE(dots, nullptr);
        const QPoint origin = dots->mapTo(view, QPoint(0, 0));
        const auto at = [&](double x) { return shot.pixelColor(origin + QPoint(int(x), 3)); };
        const QColor shown = at(3.5), later = at(15 + 3.5), between = at(15 + 11);
        EXPECT_GE(contrastRatio(later, between), 3.0)
            << later.name().toStdString() << " on " << between.name().toStdString();
        EXPECT_GE(contrastRatio(shown, later), 1.3)
            << shown.name().toStdString() << " beside " << later.name().toStdString();
    }
}
