/*
 * Drives the account models against scripted doubles, so that sign-in, sign-out, deletion, history
 * loading and filtering can be checked without a real account or browser. ScriptedAuth keeps the
 * user that AuthModel reads back and throws the failures a test asks for; GatedStore holds each
 * history read until it is released. The asynchronous tests share one rhythm: start an operation,
 * check the state it sets at once, then spin until the outcome has landed. ActivityHistoryModel
 * sits on both doubles, since a change of user in AuthModel starts or discards its loads. The
 * filter test is plain and synchronous.
 */
#include "core/base/Errors.h"
#include "core/settings/UserDefaults.h"
#include "features/account/AccountViews.h"
#include "features/account/ActivityFilter.h"
#include "features/account/ActivityHistoryModel.h"
#include "shell/AuthModel.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace varnelle;
using varnelle::test::spinUntil;

namespace {

// An account service whose answers the test sets; Google waits for the browser until stopped.
class ScriptedAuth : public AuthService {
public:
    std::optional<AuthUser> currentUser() const override { return user; }
    AuthUser signInWithGoogle(std::stop_token stop) override
    {
        ++browserWaits;
        // Polls the token, so a stop is noticed within about 2 ms. Without a stop this never
        // returns, and a test that starts it has to cancel, replace or destroy the model.
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Counted before the throw, so a test can see that the wait ended even when the model that
        // started it is gone.
        ++browserWaitsStopped;
        throw CancellationError();
    }
    AuthUser signInWithApple(std::stop_token) override
    {
        throw PlainLanguageError("Apple said no.");
    }
    AuthUser signIn(const std::string& email, const std::string& password, std::stop_token) override
    {
        // Any email is accepted; the password alone decides. A refusal leaves the stored user as
        // it was.
        if (password != "right-pass")
            throw PlainLanguageError(
                "The password is invalid or the user does not have a password.");
        user = AuthUser{"u1", std::nullopt, email, std::nullopt};
        return *user;
    }
    AuthUser registerAccount(const std::string& e, const std::string& p, std::stop_token s) override
    {
        return signIn(e, p, s);
    }
    void signOut() override
    {
        if (refuseSignOut)
            throw PlainLanguageError("Could not sign out.");
        user.reset();
    }
    void deleteAccount(std::stop_token) override
    {
        // The refusal comes before the reset, so a failed deletion leaves the account signed in.
        if (stale)
            throw PlainLanguageError(
                "For your security, sign in again before deleting your account.");
        user.reset();
    }
    std::optional<AuthUser> user;
    bool refuseSignOut = false;
    bool stale = false;
    // Atomic because the wait runs off the test's thread while the test polls these counts.
    std::atomic<int> browserWaits{0};
    std::atomic<int> browserWaitsStopped{0};
};

// A store whose reads wait until the test releases them, so loads can overlap.
class GatedStore : public ActivityStore {
public:
    void record(const ActivityEvent&, std::stop_token) override {}
    std::vector<ActivityEvent> recent(int, std::stop_token) override
    {
        std::unique_lock lock(mutex);
        ++started;
        // The call keeps its own number, because started can grow while it waits. Call 2 passes
        // once released reaches 2 and then takes results[1], even if call 3 has already begun.
        const int mine = started;
        // The stop token is ignored on purpose of overlap: a superseded read stays blocked until
        // its turn is released, and so can still deliver a late answer.
        cv.wait(lock, [&] { return released >= mine; });
        // Checked after the gate and before the lookup, so a failing call needs no entry in
        // results.
        if (failure)
            throw PlainLanguageError(*failure);
        return results.at(mine - 1);
    }
    void release()
    {
        // Opens the gate for one more call, in the order the calls began. A release made before
        // its call arrives is not lost, as the count stays raised.
        std::lock_guard lock(mutex);
        ++released;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    int released = 0;
    std::vector<std::vector<ActivityEvent>> results;
    std::optional<std::string> failure;
};

// Without a type the event carries the raw text "teleport" instead, standing for a kind of
// activity this program does not know.
ActivityEvent event(std::string id, std::optional<ActivityType> type, std::int64_t bytes = 0)
{
    return ActivityEvent(std::move(id), type,
                         type ? std::nullopt : std::optional<std::string>("teleport"), std::nullopt,
                         "widgets", "Did it", bytes, 1, Date{}, "Desk", "Linux");
}

} // namespace

TEST(AuthModelTest, SignInOutcomesAndQuietCancellation)
{
    auto service = std::make_shared<ScriptedAuth>();
    service->user = AuthUser{"u0", "Ada", std::nullopt, std::nullopt};
    AuthModel model(service);
    EXPECT_FALSE(model.isSignedIn()); // not until refreshed
    model.refreshCurrentUser();
    EXPECT_EQ(model.currentUser()->id, "u0");
    // Empties the service again, so the signed-out check after the wrong password starts from no
    // user.
    service->user.reset();
    model.refreshCurrentUser();

    model.presentSignIn();
    model.signIn("ada@example.test", "wrong");
    EXPECT_TRUE(model.isWorking());
    ASSERT_TRUE(spinUntil([&] { return !model.isWorking(); }));
    EXPECT_EQ(model.errorMessage(),
              "The password is invalid or the user does not have a password.");
    EXPECT_EQ(model.errorSource(), AuthModel::ErrorSource::signIn);
    EXPECT_TRUE(model.isPresentingSignIn());
    EXPECT_FALSE(model.isSignedIn());

    // Presenting again clears the old message; cancelling the browser wait shows none.
    model.presentSignIn();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    model.signInWithGoogle();
    EXPECT_TRUE(model.isWorking());
    model.cancelSignIn();
    // Cancelling clears the working state at once, without waiting for the browser wait to end.
    // The spin that follows gives the late cancellation time to arrive, and it must not turn into
    // an error message.
    EXPECT_FALSE(model.isWorking());
    test::spinEventLoop(50);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(model.isPresentingSignIn());

    model.signIn("ada@example.test", "right-pass");
    ASSERT_TRUE(spinUntil([&] { return !model.isWorking(); }));
    EXPECT_EQ(model.currentUser()->email, "ada@example.test");
    EXPECT_FALSE(model.isPresentingSignIn());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

// A sign-in waiting for the browser is stopped by the one that replaces it (whose outcome
// lands) and by the model's going, which does not wait for it.
TEST(AuthModelTest, AWaitingSignInIsStoppedByANewerOneAndByTheModelGoing)
{
    auto service = std::make_shared<ScriptedAuth>();
    auto model = std::make_unique<AuthModel>(service);
    model->signInWithGoogle();
    // Makes sure the first sign-in is really inside its wait before the second replaces it.
    ASSERT_TRUE(spinUntil([&] { return service->browserWaits == 1; }));
    model->signIn("ada@example.test", "right-pass");
    ASSERT_TRUE(spinUntil([&] { return service->browserWaitsStopped == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(model->currentUser()->email, "ada@example.test");
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    model->signInWithGoogle();
    ASSERT_TRUE(spinUntil([&] { return service->browserWaits == 2; }));
    // The test's own pointer keeps the service alive, so its count can still be read after the
    // model is destroyed.
    model.reset();
    ASSERT_TRUE(spinUntil([&] { return service->browserWaitsStopped == 2; }));
}

TEST(AuthModelTest, AccountOperationsReportAsTheirOwn)
{
    auto service = std::make_shared<ScriptedAuth>();
    service->user = AuthUser{"u1", std::nullopt, "ada@example.test", std::nullopt};
    AuthModel model(service);
    model.refreshCurrentUser();

    service->refuseSignOut = true;
    // Sign-out reports before it returns, so the checks need no spinning.
    model.signOut();
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.errorMessage(), "Could not sign out.");
    EXPECT_EQ(model.errorSource(), AuthModel::ErrorSource::signOut);
    EXPECT_EQ(AccountButton::alertTitle(model), "Couldn't sign out")
        << "a failed sign-out is not a failed deletion";
    EXPECT_FALSE(model.isWorking());

    service->stale = true;
    // Empty means not reported yet, which a plain bool could not tell from a reported failure. It
    // is emptied before each new deletion, or the wait would pass on the previous answer.
    std::optional<bool> deleted;
    QObject::connect(&model, &AuthModel::deleteFinished, [&](bool d) { deleted = d; });
    model.deleteAccount();
    ASSERT_TRUE(spinUntil([&] { return deleted.has_value(); }));
    EXPECT_FALSE(*deleted);
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.errorMessage(),
              "For your security, sign in again before deleting your account.");

    service->stale = false;
    deleted.reset();
    model.deleteAccount();
    ASSERT_TRUE(spinUntil([&] { return deleted.has_value(); }));
    EXPECT_TRUE(*deleted);
    EXPECT_FALSE(model.isSignedIn());

    // With no service, deletion reports false during the call itself and sign-in never enters the
    // working state.
    AuthModel none(nullptr);
    deleted.reset();
    QObject::connect(&none, &AuthModel::deleteFinished, [&](bool d) { deleted = d; });
    none.deleteAccount();
    EXPECT_EQ(deleted, false);
    EXPECT_FALSE(none.isWorking());
    none.signIn("a", "b");
    EXPECT_FALSE(none.isWorking());
}

TEST(ActivityHistoryModelTest, PhasesAndStaleLoadsOfAnotherAccount)
{
    auto service = std::make_shared<ScriptedAuth>();
    AuthModel auth(service);
    auto store = std::make_shared<GatedStore>();
    // Answers go by call number: the first read gets a1, the second an empty list, the third b1.
    store->results = {{event("a1", ActivityType::scan)}, {}, {event("b1", ActivityType::cleanup)}};
    ActivityHistoryModel model(store, &auth, UserDefaults::inMemory());

    model.load();
    EXPECT_EQ(model.phase(), ActivityHistoryModel::Phase::signedOut);
    // Signed out, the model does not ask the store at all.
    EXPECT_EQ(store->started, 0);

    // Account A's load is still running when A signs out: its records must never appear.
    service->user = AuthUser{"A", std::nullopt, std::nullopt, std::nullopt};
    auth.refreshCurrentUser(); // reloads on its own
    EXPECT_EQ(model.phase(), ActivityHistoryModel::Phase::loading);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard l(store->mutex);
        return store->started == 1;
    }));
    auth.signOut();
    EXPECT_EQ(model.phase(), ActivityHistoryModel::Phase::signedOut);
    // Lets A's read finish with a1 after the sign-out; the spin gives that stale answer its chance
    // to show.
    store->release();
    test::spinEventLoop(50);
    EXPECT_EQ(model.phase(), ActivityHistoryModel::Phase::signedOut);
    EXPECT_TRUE(model.events().empty());

    // Two overlapping loads for B: only the latest decides, whatever order they end in.
    service->user = AuthUser{"B", std::nullopt, std::nullopt, std::nullopt};
    auth.refreshCurrentUser();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard l(store->mutex);
        return store->started == 2;
    }));
    model.load();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard l(store->mutex);
        return store->started == 3;
    }));
    store->release(); // the older load ("empty") ends first
    test::spinEventLoop(50);
    EXPECT_EQ(model.phase(), ActivityHistoryModel::Phase::loading);
    // The third read now returns b1, and being the latest it moves the phase to loaded.
    store->release();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == ActivityHistoryModel::Phase::loaded; }));
    ASSERT_EQ(model.events().size(), 1u);
    EXPECT_EQ(model.events()[0].id, "b1");

    // Set before the fourth read starts. There are three results, so this read has to end in the
    // failure.
    store->failure = "You must be signed in to read or write activity.";
    model.load();
    store->release();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == ActivityHistoryModel::Phase::error; }));
    EXPECT_EQ(model.errorText(), "You must be signed in to read or write activity.");
}

TEST(ActivityFilterTest, KeysChipsAndSourceLines)
{
    const std::vector<ActivityEvent> events = {
        event("1", ActivityType::cleanup, 10), event("2", std::nullopt),
        event("3", ActivityType::cleanup), event("4", ActivityType::security)};
    // A key that matches no known type filters nothing out, and matching is case-sensitive: "Scan"
    // keeps all four events, while "scan" is a real type that none of them has and gives zero.
    for (const QString key : {"all", "Scan", "", "tuneups"})
        EXPECT_EQ(ActivityFilter::apply(key, events), events) << key.toStdString();
    EXPECT_EQ(ActivityFilter::apply("cleanup", events).size(), 2u);
    EXPECT_EQ(ActivityFilter::apply("scan", events).size(), 0u);

    EXPECT_EQ(ActivityFilter::options({}), (std::vector<AdvancedFilter>{{"all", "All", 0}}));
    // The chips add up to 3 against a total of 4, because event 2 has no type and counts under
    // "All" alone. Types with no events get no chip, yet "All" stays even for an empty list.
    EXPECT_EQ(ActivityFilter::options(events),
              (std::vector<AdvancedFilter>{{"all", "All", 4},
                                           {"cleanup", "Cleanup", 2},
                                           {"security", "Security check", 1}}));

    // With no known section the line falls back to the raw name in brackets; once section is set,
    // its title replaces both.
    EXPECT_EQ(ActivityFilter::sectionLine(events[0]), "Activity (widgets) · Desk · Linux");
    ActivityEvent cleanup = events[0];
    cleanup.section = Section::cleanup;
    EXPECT_EQ(ActivityFilter::sectionLine(cleanup), "Cleanup · Desk · Linux");
}
