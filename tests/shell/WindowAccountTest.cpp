#include "ShellTestSupport.h"

#include "core/account/AuthService.h"
#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/Errors.h"
#include "shell/AppEnvironment.h"
#include "shell/AuthModel.h"
#include "shell/OnboardingView.h"
#include "shell/RootView.h"
#include "shell/ScreenFactories.h"
#include "shell/SidebarColumn.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

#include <mutex>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// An account whose signed-in user the test sets, as a background restore would.
class KeptAccount : public AuthService {
public:
    std::optional<AuthUser> currentUser() const override
    {
        std::lock_guard lock(mutex);
        return user;
    }
    AuthUser signInWithGoogle(std::stop_token stop) override
    {
        // Waits for the browser until stopped.
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw CancellationError();
    }
    AuthUser signInWithApple(std::stop_token) override { throw CancellationError(); }
    AuthUser signIn(const std::string&, const std::string&, std::stop_token) override
    {
        throw CancellationError();
    }
    AuthUser registerAccount(const std::string&, const std::string&, std::stop_token) override
    {
        throw CancellationError();
    }
    void signOut() override {}
    void deleteAccount(std::stop_token) override {}
    void restore(AuthUser restored)
    {
        std::lock_guard lock(mutex);
        user = std::move(restored);
    }

    mutable std::mutex mutex;
    std::optional<AuthUser> user;
};

struct AccountWindowTest : ::testing::Test {
    std::shared_ptr<GatedEngine> engine = std::make_shared<GatedEngine>();
    std::shared_ptr<KeptAccount> account = std::make_shared<KeptAccount>();
    AppNotificationCenter center;
    ScreenFactories screens;
    int accountWidgets = 0;

    AccountWindowTest()
    {
        screens.setAccountWidget([this](AppEnvironment&, QWidget* parent) {
            ++accountWidgets;
            return new QLabel(QStringLiteral("account"), parent);
        });
        screens.addSheet(ScreenFactories::Sheet::signIn,
                         [](AppEnvironment&, std::function<void()>, QWidget* parent) {
                             return new QLabel(QStringLiteral("sign in"), parent);
                         });
    }

    std::unique_ptr<RootView> window(bool withAccount)
    {
        auto services = scriptedServices(engine);
        services.center = &center;
        services.defaults->setBool(OnboardingFlag::key, true);
        if (withAccount)
            services.authService = account;
        auto root = std::make_unique<RootView>(services, screens);
        root->resize(1280, 780);
        root->show();
        return root;
    }
};

bool signInShown(const RootView& root)
{
    return root.modal() && root.modal()->kind == RootModal::Kind::signIn;
}

} // namespace

TEST_F(AccountWindowTest, TheSidebarHoldsTheAccountButtonOnlyWithAnAccountService)
{
    auto without = window(false);
    EXPECT_EQ(accountWidgets, 0);
    auto with = window(true);
    EXPECT_EQ(accountWidgets, 1);
    EXPECT_NE(with->sidebar().findChild<QLabel*>(), nullptr);
}

// The account's button sits above the appearance choice and comes before it in Tab order,
// although the sidebar gets it after making the choice; after each change of the account
// (a rebuilt button) too.
TEST_F(AccountWindowTest, TabReachesTheAccountButtonBeforeTheAppearanceBelowIt)
{
    screens.setAccountWidget([](AppEnvironment&, QWidget* parent) {
        return new QPushButton(QStringLiteral("Sign in"), parent);
    });
    auto root = window(true);
    const auto stops = root->tabStops();
    const auto at = [&](const QWidget* w) { return std::find(stops.begin(), stops.end(), w); };
    const auto* account = root->sidebar().findChild<QPushButton*>();
    ASSERT_NE(account, nullptr);
    // The appearance choice is one stop, as a group of radio buttons is: the choice that holds.
    int chosen = 0;
    for (const AppTheme theme : {AppTheme::dark, AppTheme::light, AppTheme::automatic}) {
        SCOPED_TRACE(static_cast<int>(theme));
        auto* choice = qobject_cast<QAbstractButton*>(root->sidebar().themeButton(theme));
        if (!choice->isChecked()) {
            EXPECT_EQ(at(choice), stops.end());
            continue;
        }
        ++chosen;
        ASSERT_NE(at(choice), stops.end());
        ASSERT_NE(at(account), stops.end());
        EXPECT_LT(at(account), at(choice));
    }
    EXPECT_EQ(chosen, 1);
}

TEST_F(AccountWindowTest, AnyControlRaisesTheWindowsSignInSheet)
{
    auto root = window(true);
    AuthModel& auth = root->env().auth();
    auth.presentSignIn();
    ASSERT_TRUE(signInShown(*root));
    ASSERT_NE(root->modalContent(), nullptr);

    // The sheet's own Close control clears the flag: the sheet goes.
    auth.setPresentingSignIn(false);
    EXPECT_FALSE(root->modal());

    // Dismissed by the window (another modal replaces it) while a browser wait runs: the wait
    // ends as a cancellation and the model no longer asks for the sheet.
    auth.presentSignIn();
    auth.signInWithGoogle();
    ASSERT_TRUE(auth.isWorking());
    center.post(AppNotificationName::varnelleCommandPalette);
    EXPECT_EQ(root->modal()->id(), QStringLiteral("commandPalette"));
    EXPECT_FALSE(auth.isPresentingSignIn());
    EXPECT_FALSE(auth.isWorking());
    EXPECT_FALSE(auth.errorMessage());
}

TEST_F(AccountWindowTest, ASignInRestoredInTheBackgroundShowsWithoutAnAction)
{
    // Restored before the window appeared: read when it does.
    account->restore(AuthUser{"kept", "Ada", std::nullopt, std::nullopt});
    auto root = window(true);
    EXPECT_FALSE(root->env().auth().isSignedIn());
    root->appeared();
    EXPECT_TRUE(root->env().auth().isSignedIn());

    // Restored after: the restore's notice reaches every window.
    account->restore(AuthUser{"later", std::nullopt, std::nullopt, std::nullopt});
    auto second = window(true);
    center.post(AppNotificationName::varnelleAccountDidRestore);
    EXPECT_EQ(second->env().auth().currentUser()->id, "later");
    EXPECT_EQ(root->env().auth().currentUser()->id, "later");
}
