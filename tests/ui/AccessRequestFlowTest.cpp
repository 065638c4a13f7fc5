/*
 * Exercises the flow that asks a person for folder access, and the sheet that shows it, against a
 * fake provider. refresh picks the missing grants, present stores the two follow-up actions and
 * opens the request, and allow asks the provider for one missing grant after another. When nothing
 * is missing any more the granted action runs and the request closes; otherwise it stays open with
 * a note. The host tests add the way from a key or click through the dialog to the flow. Since an
 * answer may come late, some tests delete the flow or the asking page in between and check what
 * still happens.
 */
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/sheets/SheetDialog.h"

#include "core/access/SystemAccessProvider.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

namespace varnelle {
namespace {

using Scope = AccessGrant::Scope;

// The texts are derived from the scope, so two grants never read alike; a grant counts as missing
// unless the test says otherwise.
AccessGrant grant(Scope scope, bool granted = false)
{
    const std::string raw(rawValue(scope));
    return {scope, granted, "Title " + raw, "Reason " + raw, "Benefit " + raw, "/" + raw};
}

// A provider whose requests grant what the test says, and can run something while a request
// "waits on the person". It answers at once, or, holding, when the test calls answerHeld().
class FakeProvider : public SystemAccessProvider {
public:
    bool requiresAccessGrants() const override { return true; }
    std::vector<AccessGrant> accessGrants() override { return grants; }
    void requestAccess(Scope scope, QObject* asker, Granted done) override
    {
        requested.push_back(scope);
        askers.push_back(asker);
        // Runs after the request is recorded and before it can be answered, so a test can look at
        // the flow, or delete it, in the middle of a request.
        if (whileAsking)
            whileAsking();
        // Whether the scope is granted is decided when the answer is given, not when the request
        // is made. The callback is copied, so it can be called after this method has returned.
        held = [this, scope, done] { done(grantOnRequest(scope)); };
        if (!holding)
            answerHeld();
    }

    void answerHeld()
    {
        // The request is taken out and cleared before it is answered, because the answer can make
        // the flow ask for its next grant at once, and that fills held again. Clearing it
        // afterwards would lose the new request: answering home leaves the one for applications
        // waiting here.
        const auto answer = std::move(held);
        held = nullptr;
        answer();
    }

    // Two missing grants, so a full round makes two requests.
    std::vector<AccessGrant> grants{grant(Scope::home), grant(Scope::applications)};
    // Scopes the person will agree to; left empty, each request is refused.
    std::set<Scope> grantsOnRequest;
    std::vector<Scope> requested;
    std::vector<QObject*> askers; // the page each request came from
    std::function<void()> whileAsking;
    bool holding = false;
    std::function<void()> held; // the request waiting on the person

private:
    // Also marks the grant in the list, so that a later accessGrants() agrees with the answer just
    // given. A refusal leaves the list as it was.
    bool grantOnRequest(Scope scope)
    {
        if (!grantsOnRequest.contains(scope))
            return false;
        for (AccessGrant& g : grants)
            if (g.scope == scope)
                g.isGranted = true;
        return true;
    }
};

// Counts instead of flags, so that an action run twice shows up.
struct Counts {
    int granted = 0;
    int skipped = 0;
};

enum class FlowState { hidden, asking, working, stillMissing };

// Reads the state from what the flow exposes. It is a check as well: a hidden flow may neither be
// working nor keep a note, and a note must carry the one expected text.
FlowState stateOf(const AccessRequestFlow& f)
{
    if (!f.isPresented()) {
        EXPECT_FALSE(f.isWorking());
        EXPECT_FALSE(f.note());
        return FlowState::hidden;
    }
    if (f.isWorking())
        return FlowState::working;
    if (f.note()) {
        EXPECT_EQ(*f.note(), AccessRequestFlow::stillMissingNote);
        return FlowState::stillMissing;
    }
    return FlowState::asking;
}

// Every transition of the flow's state table: where it starts, what happens, where it ends
// and which stored action ran.
TEST(AccessRequestFlowTest, FollowsItsStateTable)
{
    enum class Event { present, allowAll, allowPartly, allowNoProvider, skip, systemDismiss };
    struct Case {
        const char* name;
        FlowState from;
        Event event;
        FlowState to;
        int granted;
        int skipped;
        // Skipping and a complete grant use up the actions, while a dismissal by the system leaves
        // them stored although the flow is hidden.
        bool actionsStayStored;
    };
    const Case cases[] = {
        {"hidden → asking by present", FlowState::hidden, Event::present, FlowState::asking, 0, 0,
         true},
        {"asking → hidden when everything is granted", FlowState::asking, Event::allowAll,
         FlowState::hidden, 1, 0, false},
        {"asking → still missing after a partial grant", FlowState::asking, Event::allowPartly,
         FlowState::stillMissing, 0, 0, true},
        {"still missing → hidden when the rest is granted", FlowState::stillMissing,
         Event::allowAll, FlowState::hidden, 1, 0, false},
        {"asking stays without a provider", FlowState::asking, Event::allowNoProvider,
         FlowState::asking, 0, 0, true},
        {"still missing stays without a provider", FlowState::stillMissing, Event::allowNoProvider,
         FlowState::stillMissing, 0, 0, true},
        {"asking → hidden by skip", FlowState::asking, Event::skip, FlowState::hidden, 0, 1, false},
        {"still missing → hidden by skip", FlowState::stillMissing, Event::skip, FlowState::hidden,
         0, 1, false},
        {"asking → hidden by the system", FlowState::asking, Event::systemDismiss,
         FlowState::hidden, 0, 0, true},
        {"still missing → hidden by the system", FlowState::stillMissing, Event::systemDismiss,
         FlowState::hidden, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider provider;
        AccessRequestFlow flow;
        Counts counts;
        auto present = [&] { flow.present([&] { ++counts.granted; }, [&] { ++counts.skipped; }); };
        flow.refresh(&provider, std::nullopt);
        // The hidden cases start from a flow that was refreshed but never presented.
        if (c.from != FlowState::hidden)
            present();
        // Reaches this state the way a person would: home is granted and applications refused, so
        // one grant is left for the event that follows.
        if (c.from == FlowState::stillMissing) {
            provider.grantsOnRequest = {Scope::home};
            flow.allow(&provider, std::nullopt);
        }
        // From a wrong starting state the checks below would mean nothing, so the test stops here.
        ASSERT_EQ(stateOf(flow), c.from);

        switch (c.event) {
        case Event::present:
            present();
            break;
        case Event::allowAll:
            provider.grantsOnRequest = {Scope::home, Scope::applications};
            flow.allow(&provider, std::nullopt);
            break;
        case Event::allowPartly:
            // The reverse of the setup above: here the first grant is refused and the second
            // given, and the flow must still report something missing.
            provider.grantsOnRequest = {Scope::applications};
            flow.allow(&provider, std::nullopt);
            break;
        case Event::allowNoProvider:
            // With nobody to ask, the flow keeps its state, including a note that is already
            // showing.
            flow.allow(nullptr, std::nullopt);
            break;
        case Event::skip:
            flow.skip();
            break;
        case Event::systemDismiss:
            flow.systemDismiss();
            break;
        }
        EXPECT_EQ(stateOf(flow), c.to);
        EXPECT_EQ(counts.granted, c.granted);
        EXPECT_EQ(counts.skipped, c.skipped);
        EXPECT_EQ(flow.hasStoredActions(), c.actionsStayStored);
    }
}

TEST(AccessRequestFlowTest, IsWorkingOnlyWhileTheProviderIsAsked)
{
    FakeProvider provider;
    AccessRequestFlow flow;
    flow.refresh(&provider, std::nullopt);
    flow.present({}, {});
    std::vector<bool> seen;
    provider.whileAsking = [&] { seen.push_back(flow.isWorking()); };
    flow.allow(&provider, std::nullopt);
    // One entry for each missing grant. The provider refuses both, so this also shows that a
    // refusal does not end the round.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(flow.isWorking());
}

TEST(AccessRequestFlowTest, APartialGrantKeepsOnlyWhatIsMissingAndTheNextAllowAsksOnlyForThat)
{
    FakeProvider provider;
    provider.grantsOnRequest = {Scope::home};
    AccessRequestFlow flow;
    flow.refresh(&provider, std::nullopt);
    int granted = 0;
    flow.present([&] { ++granted; }, {});
    flow.allow(&provider, std::nullopt);
    EXPECT_EQ(provider.requested, (std::vector<Scope>{Scope::home, Scope::applications}));
    ASSERT_EQ(flow.missing().size(), 1u);
    EXPECT_EQ(flow.missing()[0].scope, Scope::applications);

    // Emptied so that the next comparison sees the second round alone.
    provider.requested.clear();
    provider.grantsOnRequest.insert(Scope::applications);
    flow.allow(&provider, std::nullopt);
    EXPECT_EQ(provider.requested, std::vector<Scope>{Scope::applications});
    // Exactly one run over both rounds: the partial grant in the first must not have set it off.
    EXPECT_EQ(granted, 1);
    EXPECT_FALSE(flow.isPresented());
}

TEST(AccessRequestFlowTest, PresentingAgainReplacesTheActionsAndClearsTheNote)
{
    FakeProvider provider;
    AccessRequestFlow flow;
    flow.refresh(&provider, std::nullopt);
    int first = 0, second = 0;
    flow.present([&] { ++first; }, {});
    flow.allow(&provider, std::nullopt); // nothing granted: the note appears
    ASSERT_TRUE(flow.note());
    flow.present([&] { ++second; }, {});
    EXPECT_TRUE(flow.isPresented());
    EXPECT_FALSE(flow.note());
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    flow.allow(&provider, std::nullopt);
    // The first action was replaced before everything was granted, so it never runs.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(AccessRequestFlowTest, AllowWithNothingMissingClosesAndRunsOnGrantedWithoutAsking)
{
    FakeProvider provider;
    AccessRequestFlow flow;
    flow.refresh(&provider, Section::performance); // needs no folder
    EXPECT_FALSE(flow.isMissing());
    int granted = 0, skipped = 0;
    flow.present([&] { ++granted; }, [&] { ++skipped; });
    flow.allow(&provider, Section::performance);
    // A provider was at hand, but with nothing missing there is nothing to request, and the
    // granted action runs straight away.
    EXPECT_TRUE(provider.requested.empty());
    EXPECT_EQ(granted, 1);
    // Later skips run nothing: both actions were dropped together.
    flow.skip();
    flow.skip();
    EXPECT_EQ(skipped, 0);
}

TEST(AccessRequestFlowTest, SkipRunsOnSkippedOnce)
{
    // No refresh comes first: skipping does not depend on what is missing.
    AccessRequestFlow flow;
    int skipped = 0;
    flow.present({}, [&] { ++skipped; });
    flow.skip();
    // The first skip used up the stored action, so this one finds nothing to run.
    flow.skip();
    EXPECT_EQ(skipped, 1);
}

TEST(AccessRequestFlowTest, RefreshPicksTheSectionsGrantsAndTouchesNothingElse)
{
    FakeProvider provider;
    AccessRequestFlow flow;
    // Without a provider nothing counts as missing.
    flow.refresh(nullptr, std::nullopt);
    EXPECT_FALSE(flow.isMissing());
    flow.refresh(&provider, Section::applications);
    ASSERT_EQ(flow.missing().size(), 1u);
    EXPECT_EQ(flow.missing()[0].scope, Scope::applications);
    // No section means no filter, so both of the provider's grants are listed again.
    flow.refresh(&provider, std::nullopt);
    EXPECT_EQ(flow.missing().size(), 2u);

    flow.present([] {}, [] {});
    flow.allow(&provider, std::nullopt);
    ASSERT_TRUE(flow.note());
    // Refreshing for another section while the note shows may change the list of grants, but not
    // the presentation, the note or the stored actions.
    flow.refresh(&provider, Section::cleanup);
    EXPECT_TRUE(flow.isPresented());
    EXPECT_TRUE(flow.note());
    EXPECT_TRUE(flow.hasStoredActions());
}

// A screen that closes while a folder chooser is open destroys its flow; the request that
// returns afterwards must not touch it, and its onGranted never runs.
TEST(AccessRequestFlowTest, AFlowDestroyedDuringARequestRunsNothingMore)
{
    FakeProvider provider;
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    // Made with new so that the callback below can delete it while allow is still running.
    auto* flow = new AccessRequestFlow;
    flow->refresh(&provider, std::nullopt);
    int granted = 0;
    flow->present([&] { ++granted; }, {});
    // The provider goes on to answer after this has run, and the answer is yes. The flow's
    // callback therefore has to notice that its flow is gone before it touches a member or starts
    // the next request.
    provider.whileAsking = [&] {
        delete flow;
        flow = nullptr;
        provider.whileAsking = nullptr;
    };
    flow->allow(&provider, std::nullopt);
    EXPECT_EQ(granted, 0);
    // Home was requested before the flow went; applications never is.
    EXPECT_EQ(provider.requested.size(), 1u);
}

// The person answers each chooser in their own time: the next grant is asked only once the one
// before was answered, and the flow is working until the last answer.
TEST(AccessRequestFlowTest, AsksEachGrantOnceThePersonAnsweredTheOneBefore)
{
    FakeProvider provider;
    provider.holding = true;
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    AccessRequestFlow flow;
    flow.refresh(&provider, std::nullopt);
    int granted = 0;
    flow.present([&] { ++granted; }, {});
    // Stands for the page that asks; it lives to the end of the test, unlike the one in the next
    // test.
    QObject page;
    flow.allow(&provider, std::nullopt, &page);
    EXPECT_EQ(provider.requested, std::vector<Scope>{Scope::home});
    EXPECT_TRUE(flow.isWorking());
    flow.allow(&provider, std::nullopt, &page);
    EXPECT_EQ(provider.requested.size(), 1u) << "a second Allow starts no second round";

    // The flow asks for applications from within this answer, so the provider is holding a new
    // request when the call returns.
    provider.answerHeld();
    EXPECT_EQ(provider.requested, (std::vector<Scope>{Scope::home, Scope::applications}));
    EXPECT_TRUE(flow.isWorking());
    // One of two grants is not enough to run the action.
    EXPECT_EQ(granted, 0);

    provider.answerHeld();
    EXPECT_FALSE(flow.isWorking());
    EXPECT_EQ(granted, 1);
    EXPECT_FALSE(flow.isPresented());
}

// The page that asked went while its chooser was open: nothing more is asked (a next chooser
// would open over whatever window is active), and the flow shows what is still missing.
TEST(AccessRequestFlowTest, APageGoneDuringARequestEndsTheRound)
{
    FakeProvider provider;
    provider.holding = true;
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    AccessRequestFlow flow;
    flow.refresh(&provider, std::nullopt);
    int granted = 0;
    flow.present([&] { ++granted; }, {});
    // Made with new so that it can go while its request is still waiting.
    auto* page = new QObject;
    flow.allow(&provider, std::nullopt, page);
    delete page;
    // The late answer still counts: home becomes granted and leaves the missing list, and only the
    // request for applications is not made.
    provider.answerHeld();
    EXPECT_EQ(provider.requested, std::vector<Scope>{Scope::home});
    // No further request is waiting, so the round has really ended.
    EXPECT_FALSE(provider.held);
    EXPECT_FALSE(flow.isWorking());
    EXPECT_EQ(stateOf(flow), FlowState::stillMissing);
    ASSERT_EQ(flow.missing().size(), 1u);
    EXPECT_EQ(flow.missing()[0].scope, Scope::applications);
    EXPECT_EQ(granted, 0);
}

// ---- The sheet ----

TEST(AccessRequestSheetTest, InstructionAndButtonFollowTheGrants)
{
    struct Case {
        std::vector<AccessGrant> grants;
        QString instruction;
        QString button;
    };
    // A single fullDiskAccess grant switches both the text and the button, even beside a folder
    // grant, as the last case shows.
    const QString fda = QStringLiteral(
        "Give Varnelle \u201cAll system files\u201d in Flatseal (Filesystem), then quit and "
        "reopen Varnelle. The sandbox only applies it on the next launch.");
    // One grant gets a sentence about that folder. Any other number is put into the plural text:
    // two grants read "2 times", and an empty list "0 times".
    const Case cases[] = {
        {{grant(Scope::home)},
         QStringLiteral("Click Allow, then choose that folder when your desktop asks."),
         QStringLiteral("Allow")},
        {{grant(Scope::home), grant(Scope::applications)},
         QStringLiteral("Click Allow, then choose each folder when your desktop asks. You'll be "
                        "asked 2 "
                        "times."),
         QStringLiteral("Allow")},
        {{},
         QStringLiteral("Click Allow, then choose each folder when your desktop asks. You'll be "
                        "asked 0 "
                        "times."),
         QStringLiteral("Allow")},
        {{grant(Scope::home), grant(Scope::fullDiskAccess)}, fda, QStringLiteral("Check Again")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessRequestSheet::instructions(c.grants), c.instruction);
        EXPECT_EQ(AccessRequestSheet::primaryTitle(c.grants), c.button);
    }
}

TEST(AccessRequestSheetTest, WhileWorkingBothButtonsIgnoreClicksAndTheLabelIsAProgressIndicator)
{
    test::UiHarness ui;
    int allows = 0, skips = 0;
    // The sheet starts in its working state, which is what the second argument says; the empty
    // third one is the note.
    AccessRequestSheet sheet(
        {grant(Scope::home)}, true, std::nullopt, [&] { ++allows; }, [&] { ++skips; },
        ui.root.get(), &ui.driver);
    sheet.resize(460, 400);
    sheet.show();
    EXPECT_TRUE(sheet.showsProgress());
    EXPECT_TRUE(sheet.primaryButton()->text().isEmpty());
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.skipButton(), Qt::LeftButton);
    EXPECT_EQ(allows + skips, 0);
    EXPECT_FALSE(sheet.showsNote());

    // Grants, working state and note are replaced together; leaving the working state brings back
    // the label and makes both buttons answer clicks again.
    sheet.setState({grant(Scope::home)}, false, std::string("Try again"));
    EXPECT_FALSE(sheet.showsProgress());
    EXPECT_TRUE(sheet.showsNote());
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Allow"));
    QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.skipButton(), Qt::LeftButton);
    EXPECT_EQ(allows, 1);
    EXPECT_EQ(skips, 1);
}

// The host opens the sheet over the screen; Escape counts as "Not now" and the caller hears of
// it; "Allow" goes to the provider of the moment and, once everything is granted, the sheet
// closes and the work runs.
TEST(AccessRequestSheetTest, TheHostOpensTheSheetAndEscapeSkips)
{
    test::UiHarness ui;
    ui.root->show();
    FakeProvider provider;
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    AccessRequestFlow flow;
    // The provider is passed as a function, so the host can fetch the current one when it needs it
    // instead of keeping the one from construction.
    AccessRequestSheetHost host(
        ui.root.get(), &flow, std::nullopt, [&] { return &provider; }, &ui.driver);
    // The dialog is made only when the flow is first presented.
    EXPECT_EQ(host.dialog(), nullptr);

    flow.refresh(&provider, std::nullopt);
    int granted = 0, skipped = 0;
    flow.present([&] { ++granted; }, [&] { ++skipped; });
    ASSERT_NE(host.dialog(), nullptr);
    EXPECT_TRUE(host.dialog()->isVisible());
    EXPECT_EQ(host.sheet()->grantRowCount(), 2);

    QTest::keyClick(host.dialog(), Qt::Key_Escape);
    EXPECT_EQ(skipped, 1);
    EXPECT_FALSE(flow.isPresented());
    // The dialog is hidden, not deleted, so the test can still ask it.
    EXPECT_FALSE(host.dialog()->isVisible());

    flow.present([&] { ++granted; }, [&] { ++skipped; });
    host.dialog()->close(); // the window's close button skips too
    EXPECT_EQ(skipped, 2);
    EXPECT_FALSE(flow.isPresented());

    flow.present([&] { ++granted; }, [&] { ++skipped; });
    EXPECT_TRUE(host.dialog()->isVisible());
    // While the provider asks, Escape cannot close the sheet under the chooser.
    provider.whileAsking = [&] {
        // Runs during both requests, so Escape is tried twice, and neither try may close the
        // dialog or count as a skip.
        QTest::keyClick(host.dialog(), Qt::Key_Escape);
        EXPECT_TRUE(host.dialog()->isVisible());
    };
    QTest::mouseClick(host.sheet()->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(granted, 0); // queued: the click returns before any chooser opens
    // Delivers the queued click; the provider answers at once, so the whole round is finished when
    // this returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(granted, 1);
    // Still the two skips from before: closing after a complete grant is not a skip.
    EXPECT_EQ(skipped, 2);
    EXPECT_FALSE(host.dialog()->isVisible());
    EXPECT_EQ(provider.askers, std::vector<QObject*>(2, ui.root.get()))
        << "each chooser belongs to the screen, so it closes when the screen goes";
}

TEST(AccessRequestSheetTest, AClickQueuedBeforeTheScreenClosesRunsNothing)
{
    test::UiHarness ui;
    ui.root->show();
    FakeProvider provider;
    provider.grantsOnRequest = {Scope::home, Scope::applications};
    // Made with new so that it can be deleted between the click and the queued work. The host is
    // still alive then and must not reach for the flow.
    auto* flow = new AccessRequestFlow;
    AccessRequestSheetHost host(
        ui.root.get(), flow, std::nullopt, [&] { return &provider; }, &ui.driver);
    flow->refresh(&provider, std::nullopt);
    int granted = 0;
    flow->present([&] { ++granted; }, {});
    QTest::mouseClick(host.sheet()->primaryButton(), Qt::LeftButton);
    delete flow;
    // Delivers whatever the click left queued. The provider would have granted everything, so an
    // empty request list shows that the work was dropped, not refused.
    QCoreApplication::processEvents();
    EXPECT_EQ(granted, 0);
    EXPECT_TRUE(provider.requested.empty());
}

} // namespace
} // namespace varnelle
