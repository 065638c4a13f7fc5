// Renders the account control, the sign-in sheet and the activity history in both palettes
// (build tree: tests/features/feature-shots/), and checks the intents the widgets send.
#include "features/account/AccountViews.h"
#include "core/settings/UserDefaults.h"
#include "features/account/ActivityHistoryView.h"
#include "features/account/ActivityTrends.h"
#include "ui/controls/ChapterTile.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include "core/base/Errors.h"
#include "features/account/ActivityHistoryModel.h"
#include "shell/AuthModel.h"
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include "common/TestSupport.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

// Scripted service behind these tests. currentUser hands back whatever user holds, and each way of
// signing in ends in a throw, so a test changes the account by assigning user and then calling
// refreshCurrentUser on the AuthModel. The counters and holdGoogle are atomic because service
// calls can run on another thread: the held Google call blocks until the test thread releases it.
class FixedAuth : public AuthService {
public:
    std::optional<AuthUser> currentUser() const override { return user; }
    AuthUser signInWithGoogle(std::stop_token stop) override
    {
        // Waits in the browser while held.
        while (holdGoogle && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Release and stop both end here as a cancellation, so a Google attempt never yields a
        // user and needs no error text.
        throw CancellationError();
    }
    AuthUser signInWithApple(std::stop_token) override
    {
        throw PlainLanguageError("Sign in with Apple isn't available on this computer.");
    }
    AuthUser signIn(const std::string& e, const std::string& p, std::stop_token) override
    {
        // Counted before the throw, so an attempt that fails still shows up in submits.
        ++submits;
        lastEmail = e;
        lastPassword = p;
        throw PlainLanguageError("The password is invalid or the user does not have a password.");
    }
    AuthUser registerAccount(const std::string& e, const std::string& p, std::stop_token s) override
    {
        // Registering goes through signIn, so submits and the last address and password cover both
        // modes of the sheet, and a check for zero submits rules out registrations too.
        return signIn(e, p, s);
    }
    // The refusal leaves user untouched, which is why the account is still named after the alert
    // is dismissed.
    void signOut() override { throw PlainLanguageError("Could not sign out."); }
    // Counts the call and leaves user set; the delete test waits on this counter.
    void deleteAccount(std::stop_token) override { ++deletes; }
    // What currentUser reports. Assigning it alone tells nobody; the model picks it up on
    // refreshCurrentUser.
    std::optional<AuthUser> user;
    // Plain strings without a lock, so a test reads them after isWorking has gone back to false.
    std::string lastEmail, lastPassword;
    std::atomic<int> submits{0};
    std::atomic<int> deletes{0};
    // Set this before clicking the Google button. While it is true the call stays in its loop and
    // the model stays working, which gives the test a steady state to look at.
    std::atomic<bool> holdGoogle{false};
};

// A copy built without the hosted services' settings: nothing can sign in.
class UnconfiguredAuth : public FixedAuth {
public:
    SignInMethods signInMethods() const override
    {
        // With the three flags off, the text is the reason. SignInView shows it in its
        // signIn.error notice before any click, and the last test compares it word for word.
        return {false, false, false,
                std::string("Sign-in isn't set up in this copy of Varnelle. "
                            "Everything else works without an account.")};
    }
};

// Activity store with a canned answer: record drops what it gets, and recent ignores its limit and
// stop token and returns the whole list.
class ListStore : public ActivityStore {
public:
    void record(const ActivityEvent&, std::stop_token) override {}
    std::vector<ActivityEvent> recent(int, std::stop_token) override
    {
        // A failure wins over the events, so a test can go from loaded to error without emptying
        // the list first.
        if (failure)
            throw PlainLanguageError(*failure);
        return events;
    }
    std::vector<ActivityEvent> events;
    std::optional<std::string> failure;
};

// Four records with ages of 3 hours, 26 hours, 9 days and 40 days, from two devices. The third has
// no known type or section, just the raw names "teleport" and "widgets", so the shots also cover a
// record this build has no kind for.
std::vector<ActivityEvent> sampleEvents()
{
    const Date now = std::chrono::system_clock::now();
    using std::chrono::hours;
    return {
        ActivityEvent("1", ActivityType::cleanup, std::nullopt, Section::cleanup, std::nullopt,
                      "Removed 12 item(s)", 1'450'000'000, 12, now - hours(3), "Studio", "Linux"),
        ActivityEvent("2", ActivityType::scan, std::nullopt, Section::halvorn, std::nullopt,
                      "Scanned 1 folder(s)", 0, 1, now - hours(26), "Studio", "Linux"),
        ActivityEvent("3", std::nullopt, std::string("teleport"), std::nullopt,
                      std::string("widgets"), "Did something new", 0, 0, now - hours(24 * 9),
                      "Laptop", "macOS"),
        ActivityEvent("4", ActivityType::security, std::nullopt, Section::protection, std::nullopt,
                      "Checked 3 item(s)", 0, 3, now - hours(24 * 40), "Studio", "Linux"),
    };
}

// Finds the first button whose text matches exactly, or null. It tests isHidden rather than
// isVisible because a child of a window that has not been shown is not visible yet; the test of
// the unconfigured service searches a view it never shows.
QAbstractButton* buttonTitled(QWidget* root, const QString& text)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text && !b->isHidden())
            return b;
    return nullptr;
}

// Puts the widget in a fresh harness of the given palette and size and saves a picture of it. The
// widget becomes a child of the harness root and goes with it on return, so callers pass a newly
// made widget each time and must not keep the pointer. The state to draw has to be in the models
// before the call.
void shoot(QWidget* widget, const ThemeColors& colors, QSize size, const QString& name)
{
    test::UiHarness ui(colors, size);
    auto* layout = new QHBoxLayout(ui.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setParent(ui.root.get());
    layout->addWidget(widget);
    ui.root->show();
    // Layout and posted events run first, then the harness is moved on by half a second, and the
    // picture is taken after both.
    test::spinEventLoop(30);
    ui.advance(0.5);
    // An expectation rather than an assertion, so one failed picture does not keep the rest from
    // being made.
    EXPECT_TRUE(test::saveShot(ui.render(colors.bg), name)) << name.toStdString();
}

} // namespace

TEST(AccountViewsTest, WidgetsSendTheirIntents)
{
    auto service = std::make_shared<FixedAuth>();
    AuthModel auth(service);
    // Declared after auth, so it is destroyed first and takes along the widgets that hold a
    // pointer to the model.
    test::UiHarness ui;
    auto* button = new AccountButton(&auth, ui.root.get());
    ui.root->show();
    // The click opens nothing by itself here: it raises the presenting flag in the model, and the
    // test builds the sheet on its own below.
    buttonTitled(button, "Sign in to sync")->click();
    EXPECT_TRUE(auth.isPresentingSignIn());

    auto* sheet = new SignInView(&auth, ui.root.get());
    sheet->show();
    sheet->emailField()->setText("  ada@example.test ");
    sheet->passwordField()->setText(" pass word ");
    buttonTitled(sheet, "Sign in")->click();
    // The attempt can outlast the click, so the recorded strings are read once the model is idle
    // again.
    ASSERT_TRUE(test::spinUntil([&] { return !auth.isWorking(); }));
    // Both go exactly as typed: the service, not the sheet, judges an address.
    EXPECT_EQ(service->lastEmail, "  ada@example.test ");
    EXPECT_EQ(service->lastPassword, " pass word ");
    // A sign-in failure shows in the sheet, not as the button's alert.
    EXPECT_TRUE(auth.errorMessage());
    EXPECT_EQ(AccountButton::alertMessage(auth), std::nullopt);
    EXPECT_EQ(sheet->emailField()->text(), "  ada@example.test "); // typing survives a redraw
    // Switching the mode also drops the error of the failed attempt, which would make no sense
    // above a registration form.
    buttonTitled(sheet, "Create a new account")->click();
    EXPECT_TRUE(sheet->isRegistering());
    EXPECT_EQ(auth.errorMessage(), std::nullopt);

    // An account with neither name nor address falls back to general wording in both titles.
    service->user = AuthUser{"u", std::nullopt, std::nullopt, std::nullopt};
    auth.refreshCurrentUser();
    // Lowers the flag raised by the first click, so the refused sign-out below happens with no
    // sign-in sheet presented and its message goes to the button's alert.
    auth.setPresentingSignIn(false);
    EXPECT_EQ(AccountButton::title(auth), "Signed in");
    EXPECT_EQ(AccountButton::accessibleTitle(auth), "Account: signed in");
    // With both known, the visible title takes the name and the accessible one takes the address.
    service->user = AuthUser{"u", "Ada", "ada@example.test", std::nullopt};
    auth.refreshCurrentUser();
    EXPECT_EQ(AccountButton::title(auth), "Ada");
    EXPECT_EQ(AccountButton::accessibleTitle(auth), "Account: ada@example.test");
    auth.signOut(); // refused
    EXPECT_EQ(AccountButton::alertMessage(auth), "Could not sign out.");

    // The refusal is the design's notice, and its OK clears the message for every view.
    ConfirmationSheet* alert = nullptr;
    // The alert may not exist yet when signOut returns, so each round looks it up again and also
    // waits for it to be visible.
    ASSERT_TRUE(test::spinUntil([&] {
        alert = button->findChild<ConfirmationSheet*>(QStringLiteral("account.alert"));
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->content().title, "Couldn't sign out") << "under its own title";
    EXPECT_EQ(alert->content().text, "Could not sign out.");
    // The inset can be split between the sheet and its layout; the sum is what has to equal the
    // design's margin.
    EXPECT_EQ(alert->contentsMargins().left() + alert->contentLayout()->contentsMargins().left(),
              ConfirmationSheet::margin);
    // Taken before OK is clicked, because the sheet is deleted after that.
    EXPECT_TRUE(test::saveShot(alert->grab().toImage(), "account-alert.png"));
    alert->button(QStringLiteral("OK"))->click();
    EXPECT_EQ(auth.errorMessage(), std::nullopt);
    // Gives the dismissed alert time to be deleted. The next check wants it gone from the tree,
    // not merely hidden, so alert must not be used from here on.
    test::spinEventLoop(20);
    EXPECT_EQ(button->findChild<ConfirmationSheet*>(QStringLiteral("account.alert")), nullptr);
    EXPECT_EQ(AccountButton::title(auth), "Ada");
}

// "Delete Account…" asks without a loop of its own inside the menu, and its question stays
// open while a change of the account rebuilds the menu under it.
TEST(AccountViewsTest, TheDeleteQuestionOutlivesTheMenuThatAskedIt)
{
    auto service = std::make_shared<FixedAuth>();
    service->user = AuthUser{"u", "Ada", "ada@example.test", std::nullopt};
    AuthModel auth(service);
    auth.refreshCurrentUser();
    test::UiHarness ui;
    auto* button = new AccountButton(&auth, ui.root.get());
    ui.root->show();
    // A QPointer turns null when its object is deleted, which is how the test later sees that this
    // very menu is gone.
    QPointer<QMenu> menu = button->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Delete Account…"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    // Were the question to run its own loop, this would close it and say so.
    bool held = false;
    // The timer goes with the test, however long a loaded machine takes to get this far.
    QObject timerScope;
    // A way out for a blocked trigger: a nested loop would run this timer after three seconds,
    // close the modal widget and set held. Without such a loop trigger returns first and held is
    // still false at the check. timerScope is declared after held, so the timer is dropped before
    // the flag it writes to.
    QTimer::singleShot(3000, &timerScope, [&held] {
        if (auto* modal = QApplication::activeModalWidget()) {
            held = true;
            modal->close();
        }
    });
    remove->trigger();
    EXPECT_FALSE(held);
    // findChild searches the whole subtree, menu included, so finding the question here does not
    // show whose child it is. That it survives the rebuild below does.
    QPointer<ConfirmationSheet> question =
        button->findChild<ConfirmationSheet*>("account.deleteQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());

    // A changed name is enough to make the button rebuild its menu.
    service->user = AuthUser{"u", "Ada L.", "ada@example.test", std::nullopt};
    auth.refreshCurrentUser(); // the menu is rebuilt
    test::spinEventLoop(20);
    // Objects released with deleteLater wait for the right event loop to come round. Sending those
    // deletions by hand makes the null check independent of how the loop was spun.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    ASSERT_FALSE(question.isNull());
    question->button(QStringLiteral("Delete Account"))->click();
    // The deletion may run after the click returns, so the test waits for the counter. One click
    // must reach the service exactly once.
    ASSERT_TRUE(test::spinUntil([&] { return service->deletes == 1; }));
}

TEST(AccountViewsTest, TheSignInButtonWaitsForBothFieldsAndForNothingRunning)
{
    auto service = std::make_shared<FixedAuth>();
    AuthModel auth(service);
    test::UiHarness ui;
    auto* sheet = new SignInView(&auth, ui.root.get());
    sheet->show();
    // The sheet redraws on a mode or model change; what it replaced goes with the event loop.
    const auto button = [&](const QString& title) {
        // Without this flush a replaced button with the same title could still be a child of the
        // sheet and be found first, and the test would read its outdated state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return buttonTitled(sheet, title);
    };
    // Emptiness is the plain text being empty: spaces count as typed.
    const struct {
        const char* email;
        const char* password;
        bool enabled;
    } cases[] = {{"", "", false},
                 {"", "secret", false},
                 {"ada@example.test", "", false},
                 {"   ", "secret", true},
                 {"ada@example.test", " ", true},
                 {"ada@example.test", "secret", true}};
    for (const bool registering : {false, true}) {
        // Both modes go through the same six cases; the title of the button is what differs.
        sheet->setRegistering(registering);
        const QString title = registering ? "Create account" : "Sign in";
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << title.toStdString() << " '" << c.email << "' '" << c.password << "'");
            // Both fields are written in each round, so nothing is left over from the case before.
            sheet->emailField()->setText(c.email);
            sheet->passwordField()->setText(c.password);
            ASSERT_NE(button(title), nullptr);
            EXPECT_EQ(button(title)->isEnabled(), c.enabled);
            // The button and canSubmit are compared separately with the expected value, so neither
            // can drift from the rule unnoticed.
            EXPECT_EQ(sheet->canSubmit(), c.enabled);
        }
    }

    // Return in either field sends nothing, even with a form the button would send, in either
    // mode and inside the window's sheet.
    {
        // A local dialog in its own block: it and the sheet inside it are gone before the Google
        // part starts.
        SheetDialog dialog(ui.root.get(), 508);
        auto* inSheet = new SignInView(&auth, &dialog);
        dialog.contentLayout()->addWidget(inSheet);
        dialog.show();
        for (const bool registering : {false, true}) {
            inSheet->setRegistering(registering);
            inSheet->emailField()->setText("ada@example.test");
            inSheet->passwordField()->setText("secret");
            // Guards the point of the block: if the form could not be sent anyway, silence after
            // Return would prove nothing.
            ASSERT_TRUE(inSheet->canSubmit());
            for (QLineEdit* field : {inSheet->emailField(), inSheet->passwordField()})
                for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                    // keyClick goes to the given field, and focus is set first as it would be for
                    // a person typing. Two fields and two keys make four presses in each mode.
                    field->setFocus();
                    QTest::keyClick(field, key);
                }
        }
        // Gives a submission that was merely queued the chance to show up before the checks for
        // none.
        test::spinEventLoop(20);
        EXPECT_FALSE(auth.isWorking());
        EXPECT_EQ(service->submits, 0);
        // Return must not close the dialog around the sheet either.
        EXPECT_TRUE(dialog.isVisible());
    }

    // While another way in runs, a filled form waits too.
    sheet->setRegistering(false);
    sheet->emailField()->setText("ada@example.test");
    sheet->passwordField()->setText("secret");
    // Set before the click; otherwise the call could end at once and the wait for isWorking might
    // miss it.
    service->holdGoogle = true;
    button("Continue with Google")->click();
    ASSERT_TRUE(test::spinUntil([&] { return auth.isWorking(); }));
    EXPECT_FALSE(button("Sign in")->isEnabled());
    // Lets the loop in signInWithGoogle end, which it does by throwing a cancellation.
    service->holdGoogle = false;
    ASSERT_TRUE(test::spinUntil([&] { return !auth.isWorking(); }));
    // Nobody touched the fields in between: the filled form outlived the other attempt and can be
    // sent again.
    EXPECT_TRUE(button("Sign in")->isEnabled());
    EXPECT_EQ(service->submits, 0);
}

TEST(AccountViewsTest, RendersEveryStateInBothPalettes)
{
    // Services and models are built anew for each palette, so the second round starts signed out
    // and unfiltered like the first. Within a round the shots build on each other and their order
    // matters.
    for (const bool dark : {true, false}) {
        const ThemeColors colors = dark ? ThemeColors::dark() : ThemeColors::light();
        const QString palette = dark ? "dark" : "light";
        auto service = std::make_shared<FixedAuth>();
        AuthModel auth(service);

        shoot(new AccountButton(&auth, nullptr), colors, {240, 60},
              "account-button-signed-out-" + palette + ".png");
        service->user = AuthUser{"u", "Ada Lovelace", "ada@example.test", std::nullopt};
        auth.refreshCurrentUser();
        shoot(new AccountButton(&auth, nullptr), colors, {240, 60},
              "account-button-signed-in-" + palette + ".png");

        auth.presentSignIn();
        shoot(new SignInView(&auth, nullptr), colors, {520, 620}, "sign-in-" + palette + ".png");
        auth.setErrorMessage(
            QString("The password is invalid or the user does not have a password."));
        auto* withError = new SignInView(&auth, nullptr);
        withError->setRegistering(true);
        // Set again after setRegistering, since a change of mode can clear the message, as the
        // first test shows for the button. The shot needs the registration form and an error
        // together.
        auth.setErrorMessage(QString("The password must be 6 characters long or more."));
        shoot(withError, colors, {520, 680}, "sign-in-error-" + palette + ".png");

        auto store = std::make_shared<ListStore>();
        service->user.reset();
        auth.refreshCurrentUser();
        // Settings kept in memory, so the shots neither read nor change those of the person
        // running the tests.
        ActivityHistoryModel history(store, &auth, UserDefaults::inMemory());
        history.load();
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 380},
              "history-signed-out-" + palette + ".png");

        // No call to load follows: the history has to notice the new account by itself and reach
        // the empty phase, as the store has no events yet.
        service->user = AuthUser{"u", "Ada", std::nullopt, std::nullopt};
        auth.refreshCurrentUser();
        ASSERT_TRUE(
            test::spinUntil([&] { return history.phase() == ActivityHistoryModel::Phase::empty; }));
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 380},
              "history-empty-" + palette + ".png");

        store->events = sampleEvents();
        history.load();
        ASSERT_TRUE(test::spinUntil(
            [&] { return history.phase() == ActivityHistoryModel::Phase::loaded; }));
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 480},
              "history-loaded-" + palette + ".png");
        // The filter lives in the model, so the newly made view in the next shot picks it up. One
        // of the four sample records is a cleanup.
        history.setFilter("cleanup");
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 300},
              "history-filtered-" + palette + ".png");
        // None of the samples is a tune-up, so the phase is still loaded while the table has no
        // rows, a different picture from the empty history above.
        history.setFilter("tuneup");
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 300},
              "history-filtered-none-" + palette + ".png");

        // The events stay in the store; its failure takes precedence, so this shows an error after
        // a good load.
        store->failure = "Network error (such as timeout, interrupted connection or unreachable "
                         "host) has occurred.";
        history.load();
        ASSERT_TRUE(
            test::spinUntil([&] { return history.phase() == ActivityHistoryModel::Phase::error; }));
        shoot(new ActivityHistoryView(&history, nullptr), colors, {720, 380},
              "history-error-" + palette + ".png");
    }
}

namespace {

// Three weeks of runs across the kinds, newest first, and histories to chart beside them.
std::vector<ActivityEvent> weeksOfRuns(Date now)
{
    using std::chrono::hours;
    // Times step back 37 hours from 5 hours ago, so the runs fall on changing hours of the day.
    // The last, i = 13, lies 5 + 481 = 486 hours back, a little over 20 days.
    std::vector<ActivityEvent> events;
    const std::optional<ActivityType> kinds[] = {ActivityType::cleanup, ActivityType::scan,
                                                 ActivityType::security, ActivityType::cleanup,
                                                 ActivityType::tuneup};
    for (int i = 0; i < 14; ++i) {
        const auto type = kinds[i % 5];
        // Cleanups alone reclaim something, in four sizes: i = 0 gives 180 MB, i = 5 gives 360 MB
        // and i = 3 gives 720 MB. Scans, security checks and tune-ups carry zero.
        const std::int64_t bytes = type == ActivityType::cleanup ? 180'000'000LL * (i % 4 + 1) : 0;
        events.emplace_back(std::to_string(i), type, std::nullopt, Section::cleanup, std::nullopt,
                            "Removed 3 item(s)", bytes, 3, now - hours(5 + 37 * i), "Studio",
                            "Linux");
    }
    return events;
}

ActivityTrendsInput histories(Date now)
{
    using std::chrono::hours;
    // Both histories run oldest first. The eight scores fall three days apart, from 25 days ago to
    // 4 days ago. The six free-space samples come four days apart, from 210 GB twenty days ago
    // down to 165 GB now, on a disk of 500 GB.
    ActivityTrendsInput input;
    const int scores[] = {54, 61, 58, 70, 74, 72, 81, 86};
    for (int i = 0; i < 8; ++i)
        input.snapshots.push_back({QUuid::createUuid(), scores[i], HealthStatus::healthy,
                                   now - hours(24 * (25 - 3 * i))});
    for (int i = 0; i < 6; ++i)
        input.freeSpace.push_back({QUuid::createUuid(), now - hours(24 * (20 - 4 * i)),
                                   210'000'000'000LL - 9'000'000'000LL * i, 500'000'000'000LL});
    return input;
}

} // namespace

TEST(AccountViewsTest, TileOpensTheAdvancedLayerScrolledToTheHistory)
{
    auto service = std::make_shared<FixedAuth>();
    service->user = AuthUser{"u", "Ada", std::nullopt, std::nullopt};
    AuthModel auth(service);
    auth.refreshCurrentUser();
    auto store = std::make_shared<ListStore>();
    store->events = weeksOfRuns(std::chrono::system_clock::now());
    ActivityHistoryModel history(store, &auth, UserDefaults::inMemory());
    history.load();
    ASSERT_TRUE(
        test::spinUntil([&] { return history.phase() == ActivityHistoryModel::Phase::loaded; }));

    // Much lower than the advanced layer needs, so the page has to scroll to bring the history up.
    test::UiHarness ui(ThemeColors::dark(), {760, 560});
    auto* layout = new QHBoxLayout(ui.root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(ui.root.get());
    scroll->setWidgetResizable(true);
    // Made without a parent because setWidget hands it to the scroll area, which deletes it.
    auto* view = new ActivityHistoryView(&history);
    scroll->setWidget(view);
    layout->addWidget(scroll);
    ui.root->show();
    test::spinEventLoop(30);

    auto tiles = view->findChildren<ChapterTile*>();
    // One tile per type, although cleanup fills two of the five places in the pattern of runs.
    ASSERT_EQ(tiles.size(), 4u); // scan, cleanup, tune-up, security
    ChapterTile* security = nullptr;
    for (ChapterTile* t : tiles)
        if (t->content().id == "security")
            security = t;
    ASSERT_NE(security, nullptr);
    security->click();
    EXPECT_EQ(history.mode().mode(), PageMode::advanced);
    EXPECT_EQ(history.filter(), "security");
    // The card is there as soon as the click returns; the scrolling towards it takes longer.
    ASSERT_NE(view->historyCard(), nullptr);
    // The history card comes to the top of the page once the layer is laid out.
    QWidget* card = view->findChild<QWidget*>("activity.history");
    ASSERT_NE(card, nullptr);
    // Distance of the card from the top edge of the visible part: its y within the page less the
    // amount scrolled. A card at y = 900 on a page scrolled by 880 gives 20. Computed anew at each
    // call, since both numbers change while the layer is laid out.
    const auto cardOffset = [&] {
        return card->mapTo(view, QPoint(0, 0)).y() - scroll->verticalScrollBar()->value();
    };
    // The scroll value must be above zero, so a card that happened to start at the top would not
    // pass. A few pixels of tolerance are left because the movement is still under way.
    EXPECT_TRUE(test::spinUntil([&] {
        return scroll->verticalScrollBar()->value() > 0 && std::abs(cardOffset()) < 4;
    })) << "card "
        << cardOffset() << " below the top";
    // The target is used up once served; left in place, it could pull the page back at a later
    // change.
    EXPECT_FALSE(history.pendingScrollTarget());
    // Near the top is not the end of the scroll: it glides on for a moment.
    EXPECT_TRUE(test::spinUntil([&] {
        // The glide is a child of the scroll bar and is gone when finished. Were the position read
        // earlier, the rest of the glide would look like a jump caused by the chip.
        return scroll->verticalScrollBar()->findChildren<QPropertyAnimation*>().isEmpty();
    }));

    // A chip changes the table only: the page keeps its place.
    const int before = scroll->verticalScrollBar()->value();
    // Unlike a click on a tile, setting the filter alone must not ask for a scroll.
    history.setFilter("all");
    test::spinEventLoop(30);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), before);
}

TEST(AccountViewsTest, RendersTheAdvancedLayerAndTrendCardsInBothPalettes)
{
    for (const bool dark : {true, false}) {
        const ThemeColors colors = dark ? ThemeColors::dark() : ThemeColors::light();
        const QString palette = dark ? "dark" : "light";
        auto service = std::make_shared<FixedAuth>();
        service->user = AuthUser{"u", "Ada", std::nullopt, std::nullopt};
        AuthModel auth(service);
        auth.refreshCurrentUser();
        auto store = std::make_shared<ListStore>();
        const Date now = std::chrono::system_clock::now();
        store->events = weeksOfRuns(now);
        // Fresh settings for each palette: the page mode is written to them, so a shared store
        // would start the second round in the advanced layer and spoil the simple shot.
        auto defaults = UserDefaults::inMemory();
        ActivityHistoryModel history(store, &auth, defaults);
        // Captures the same now that dated the events, so records and histories line up on the
        // charts.
        history.setHistorySource([now] { return histories(now); });
        history.load();
        ASSERT_TRUE(test::spinUntil(
            [&] { return history.phase() == ActivityHistoryModel::Phase::loaded; }));
        shoot(new ActivityHistoryView(&history, nullptr), colors, {760, 560},
              "history-simple-" + palette + ".png");
        history.showAdvanced();
        // Tall enough to take in the long layer in one picture, as there is no scroll area around
        // the view.
        shoot(new ActivityHistoryView(&history, nullptr), colors, {760, 2100},
              "history-advanced-" + palette + ".png");

        // Records that reclaimed nothing and no histories: the empty states.
        ActivityTrendsInput bare;
        // By the pattern in weeksOfRuns these two are a scan and a security check, both with zero
        // bytes, so there are runs to chart but nothing reclaimed.
        bare.events = {store->events[1], store->events[2]};
        shoot(new ActivityTrends(bare, nullptr), colors, {720, 760},
              "trends-empty-" + palette + ".png");
    }
}

TEST(AccountViewsTest, TheSignInSheetGrowsForItsBanner)
{
    auto service = std::make_shared<FixedAuth>();
    AuthModel auth(service);
    test::UiHarness ui;
    auto* sheet = new SheetDialog(ui.root.get(), 460);
    sheet->contentLayout()->addWidget(new SignInView(&auth, sheet));
    // Settles the height for the form without a banner, the baseline for the growth measured
    // below.
    sheet->fitHeight();
    sheet->show();
    const int before = sheet->height();
    auth.setErrorMessage(QStringLiteral("Sign-in isn't set up in this copy of Varnelle. "
                                        "Everything else works without an account."));
    // The margin of 20 pixels keeps a small shift in layout from passing as room made for the
    // banner.
    EXPECT_TRUE(test::spinUntil([&] { return sheet->height() > before + 20; }))
        << before << " → " << sheet->height();
    // The whole message shows, wrapped, never cut to its first line.
    auto* message = sheet->findChild<ThemedText*>("signIn.error");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(test::spinUntil([&] {
        // Two conditions: the label is at least as high as its wrapped text needs, and that text
        // needs more than one line of the body font. Without the second, a message cut to a single
        // line could pass.
        return message->height() >= message->heightForWidth(message->width()) &&
               message->heightForWidth(message->width()) >
                   QFontMetrics(AppFont::body()).height() + 2;
    })) << message->height()
        << " for " << message->heightForWidth(message->width());
    sheet->closeQuietly();
}

TEST(AccountViewsTest, WhatCannotSignInIsSaidUpFrontAndItsButtonsStayDisabled)
{
    test::UiHarness ui;
    for (const bool configured : {true, false}) {
        // Held as a pointer to the base class, yet signInMethods is virtual, so the model still
        // gets the answer of UnconfiguredAuth.
        std::shared_ptr<FixedAuth> service =
            configured ? std::make_shared<FixedAuth>() : std::make_shared<UnconfiguredAuth>();
        AuthModel auth(service);
        // A local view although it has a parent: it is destroyed at the end of the round, before
        // auth, and takes itself out of the root's children.
        SignInView view(&auth, ui.root.get());
        auto* google = buttonTitled(&view, QStringLiteral("Continue with Google"));
        ASSERT_NE(google, nullptr);
        EXPECT_EQ(google->isEnabled(), configured);
        EXPECT_EQ(buttonTitled(&view, QStringLiteral("Create a new account"))->isEnabled(),
                  configured);
        for (auto* field : view.findChildren<QLineEdit*>())
            EXPECT_EQ(field->isEnabled(), configured);
        // The notice uses the same label as a failed sign-in, so its absence in the configured
        // round also means no error is showing.
        auto* notice = view.findChild<ThemedText*>("signIn.error");
        if (configured) {
            EXPECT_EQ(notice, nullptr) << "nothing to say before a click";
            EXPECT_NE(buttonTitled(&view, QStringLiteral("Continue with Apple")), nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr) << "the reason shows before any click";
        EXPECT_EQ(notice->text(), QStringLiteral("Sign-in isn't set up in this copy of Varnelle. "
                                                 "Everything else works without an account."));
        // When it cannot be used, the Apple button carries the reason as its title, so it has to
        // be looked up by that text.
        auto* apple =
            buttonTitled(&view, QStringLiteral("Sign in with Apple isn't available on Linux"));
        ASSERT_NE(apple, nullptr);
        EXPECT_FALSE(apple->isEnabled());
    }
}
