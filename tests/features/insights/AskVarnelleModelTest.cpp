/*
 * Drives the chat page's model with a fake assistant and a fake report store, without any widgets.
 * A question goes from the draft or a direct send to the assistant, and the answer or an error
 * sentence comes back later, so the tests spin the event loop until the model's state shows it has
 * arrived. Availability has to be checked before a question is accepted. Reports follow a similar
 * path: an answer is picked, sent with a reason, and the outcome appears as a notice that stays
 * until it is dismissed.
 */
#include "features/insights/AskVarnelleModel.h"
#include "assistant/AssistantServer.h"
#include "common/TestSupport.h"
#include "core/settings/UserDefaults.h"
#include "features/insights/AssistantFakes.h"
#include "ui/page/PageMode.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

using test::FakeAssistant;
using test::FakeReportStore;
using test::spinUntil;
using Message = AskVarnelleModel::ChatMessage;
using Role = Message::Role;

// Holds the model together with everything its callbacks read. The callbacks capture this, so a
// Page must stay where it was built. The model is the last member and is therefore destroyed
// first, while the fields it can still reach are alive.
struct Page {
    explicit Page(bool withStore = true)
    {
        AskVarnelleModel::Dependencies deps;
        deps.assistant = assistant;
        // Reads the field at the time of the call, so a test can change the facts between two
        // questions and see which ones were used. The device name works the same way.
        deps.grounding = [this] { return grounding; };
        if (withStore)
            deps.reportStore = store;
        deps.deviceName = [this] { return deviceName; };
        deps.runScan = [this] { ++scanRequests; };
        deps.defaults = defaults;
        model = std::make_unique<AskVarnelleModel>(std::move(deps));
        // Setting this after the model exists is fine, because the callback fetches it later. The
        // first session is expected to start with exactly this text.
        grounding.groundingText = "Overall device health score: 64/100 (Needs attention).";
    }

    // Checks availability and waits for the answer.
    void becomeUsable()
    {
        model->refreshAvailability();
        // Waits for an answer of either kind. If the fake reports that it is unavailable, this
        // returns with a model that still isn't usable, and some tests rely on that. A failed
        // assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(spinUntil([&] { return model->availability().has_value(); }));
    }
    void ask(const QString& text)
    {
        model->send(text);
        // Ends on success and on failure alike. A question the idle model refuses never sets the
        // flag, so the wait is over at once and the caller has to check the messages.
        ASSERT_TRUE(spinUntil([&] { return !model->isSending(); }));
    }
    std::vector<std::pair<Role, std::string>> conversation() const
    {
        // Leaves out the message ids, so that a whole conversation can be compared with literals.
        std::vector<std::pair<Role, std::string>> out;
        for (const auto& m : model->messages())
            out.emplace_back(m.role, m.text);
        return out;
    }

    // Shared with the model, so the tests can script the fakes and read what they recorded while
    // the model uses them.
    std::shared_ptr<FakeAssistant> assistant = std::make_shared<FakeAssistant>();
    std::shared_ptr<FakeReportStore> store = std::make_shared<FakeReportStore>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    AssistantGrounding grounding;
    std::string deviceName = "Studio";
    int scanRequests = 0;
    std::unique_ptr<AskVarnelleModel> model;
};

using Conversation = std::vector<std::pair<Role, std::string>>;

TEST(AskVarnelleModel, AQuestionAndItsAnswerJoinTheConversation)
{
    Page page;
    page.becomeUsable();
    EXPECT_TRUE(page.model->showsComposer());
    // The spaces and the newline must be trimmed before sending. The fake answers with "About "
    // and the question, so the expected pair shows the trimmed text twice.
    page.model->setDraft("  How full is my disk?\n");
    EXPECT_TRUE(page.model->canSend());
    page.model->submitDraft();
    // Accepted at once: the field empties and the page waits for the answer.
    EXPECT_TRUE(page.model->isSending());
    EXPECT_FALSE(page.model->canSend());
    EXPECT_EQ(page.model->draft(), "");
    ASSERT_TRUE(spinUntil([&] { return !page.model->isSending(); }));
    EXPECT_EQ(page.conversation(), (Conversation{{Role::user, "How full is my disk?"},
                                                 {Role::assistant, "About How full is my disk?"}}));
    EXPECT_TRUE(page.model->sessionStarted());

    // The session starts once, grounded in the facts of the first question; every question
    // carries the facts read when it was asked.
    page.grounding.groundingText = "Newer facts.";
    page.ask("And now?");
    // One entry after two questions: the newer facts went along with the second question but
    // didn't start a second session.
    EXPECT_EQ(page.assistant->starts,
              std::vector<std::string>{"Overall device health score: 64/100 (Needs attention)."});
    EXPECT_EQ(page.assistant->questions.back(),
              (std::pair<std::string, std::string>{"And now?", "Newer facts."}));
    EXPECT_EQ(page.model->messages().size(), 4u);
}

// A refused question must leave both the conversation and the draft as they were, so that nothing
// typed is lost. The cases are an unchecked assistant, a blank draft and an answer still pending.
TEST(AskVarnelleModel, QuestionsThatCannotBeAskedChangeNothing)
{
    Page page;
    // Not yet known to be usable: nothing is sent.
    page.model->setDraft("Hello");
    page.model->submitDraft();
    EXPECT_TRUE(page.model->messages().empty());
    EXPECT_EQ(page.model->draft(), "Hello");
    EXPECT_FALSE(page.model->showsComposer());

    page.becomeUsable();
    page.model->setDraft(" \n\t ");
    EXPECT_FALSE(page.model->canSend());
    page.model->submitDraft();
    EXPECT_TRUE(page.model->messages().empty());
    EXPECT_EQ(page.model->draft(), " \n\t ");

    // One question at a time: a second one while waiting is ignored and the field keeps it.
    page.model->send("First");
    // The draft is set after the send, because an accepted send empties the field, as the intro
    // question below shows.
    page.model->setDraft("Second");
    page.model->submitDraft();
    EXPECT_EQ(page.model->draft(), "Second");
    ASSERT_TRUE(spinUntil([&] { return !page.model->isSending(); }));
    EXPECT_EQ(page.assistant->questions.size(), 1u);

    // An intro question sends itself and empties whatever was typed.
    page.model->send(QString::fromStdString(AskVarnelleModel::introQuestions().front()));
    // "Second" was still in the field until now. It is dropped, not sent after the intro question.
    EXPECT_EQ(page.model->draft(), "");
    ASSERT_TRUE(spinUntil([&] { return !page.model->isSending(); }));

    // In the advanced layer the input bar goes; the conversation stays.
    page.model->mode().setMode(PageMode::advanced);
    EXPECT_FALSE(page.model->showsComposer());
    page.model->mode().setMode(PageMode::simple);
    EXPECT_TRUE(page.model->showsComposer());
    // Two questions with their answers, "First" and the intro question, make four. Switching the
    // layer and back added and removed nothing.
    EXPECT_EQ(page.model->messages().size(), 4u);
}

TEST(AskVarnelleModel, FailuresBecomeOneSentenceAboveTheConversation)
{
    Page page;
    // One step is used up per question, in this order: two failures, then an answer. The thrown
    // texts differ from the sentences expected below, so the model has to translate them and not
    // show them raw.
    page.assistant->steps = {[](const std::string&) -> std::string {
                                 throw DeviceAIError::operationFailed(
                                     "No model server answered on this computer.");
                             },
                             [](const std::string&) -> std::string {
                                 // A plain exception whose text speaks of the network leads to the
                                 // sentence about the internet, while the error above leads to the
                                 // general one.
                                 throw std::runtime_error("The network connection was lost.");
                             },
                             [](const std::string&) -> std::string { return "Back."; }};
    page.becomeUsable();

    const struct {
        const char* question;
        const char* sentence;
    } failures[] = {
        {"One?", "Varnelle couldn't answer that. Nothing on your computer was changed — please "
                 "try again."},
        {"Two?", "Varnelle couldn't answer that because it can't reach the internet right now."},
    };
    for (const auto& f : failures) {
        page.ask(f.question);
        EXPECT_EQ(page.model->errorMessage(), f.sentence);
        // The failed question stays as the last message, with no assistant message after it. The
        // error lives beside the conversation, not in it.
        EXPECT_EQ(page.conversation().back(),
                  (std::pair<Role, std::string>{Role::user, f.question}));
    }
    EXPECT_TRUE(page.model->sessionStarted());
    // The session opened for the first question survives both failures and isn't started anew for
    // the second.
    EXPECT_EQ(page.assistant->starts.size(), 1u);

    // The next accepted question clears the sentence; the card's button clears it too.
    page.model->send("Three?");
    // Checked before the loop spins: the old sentence goes when the question is accepted, not when
    // its answer arrives.
    EXPECT_FALSE(page.model->errorMessage().has_value());
    ASSERT_TRUE(spinUntil([&] { return !page.model->isSending(); }));
    EXPECT_EQ(page.conversation().back(), (std::pair<Role, std::string>{Role::assistant, "Back."}));
}

TEST(AskVarnelleModel, LeavingThePageEndsTheSessionButKeepsTheConversation)
{
    Page page;
    page.model->endChatSession();
    // With no session open there is nothing to end, so the assistant must not be called.
    EXPECT_EQ(page.assistant->ends, 0);

    page.becomeUsable();
    page.ask("Hi");
    page.model->endChatSession();
    EXPECT_EQ(page.assistant->ends, 1);
    EXPECT_FALSE(page.model->sessionStarted());
    EXPECT_EQ(page.model->messages().size(), 2u);

    // No new availability check is needed. The question itself opens the second session, and the
    // two earlier messages don't prevent that.
    page.ask("Again");
    EXPECT_EQ(page.assistant->starts.size(), 2u);
    EXPECT_TRUE(page.model->sessionStarted());
}

TEST(AskVarnelleModel, WithoutAnAssistantItReadsAsHavingNoModelServer)
{
    // Built by hand because Page passes an assistant in each case. Here the pointer stays null,
    // and each call below has to cope with that.
    AskVarnelleModel::Dependencies deps;
    deps.grounding = [] { return AssistantGrounding(); };
    deps.defaults = UserDefaults::inMemory();
    AskVarnelleModel model(std::move(deps));
    int changes = 0;
    QObject::connect(&model, &AskVarnelleModel::changed, [&] { ++changes; });

    model.refreshAvailability();
    // There is no spinning here: without an assistant to ask, the answer is already set when
    // refreshAvailability returns.
    ASSERT_TRUE(model.availability().has_value());
    EXPECT_EQ(model.availability()->reason(), std::string(DeviceAIService::noServerText));
    EXPECT_FALSE(model.isUsable());
    EXPECT_EQ(changes, 1);
    // The page's poll asks again: nothing changed, nothing is redrawn.
    model.refreshAvailability();
    EXPECT_EQ(changes, 1);

    model.send(QStringLiteral("Is my device secure?"));
    EXPECT_TRUE(model.messages().empty());
    EXPECT_FALSE(model.isSending());
    // Ending a chat must also work with no assistant and no session.
    model.endChatSession();
}

TEST(AskVarnelleModel, AvailabilityFollowsTheAssistant)
{
    Page page;
    // Set before the check, since the fake reports whatever stands here when it is asked.
    page.assistant->availabilityToReport =
        VarnelleAIAvailability::unavailable("No model server is running on this computer.");
    page.becomeUsable();
    EXPECT_FALSE(page.model->isUsable());
    EXPECT_FALSE(page.model->showsComposer());

    page.assistant->availabilityToReport = VarnelleAIAvailability::available();
    page.model->refreshAvailability();
    // Waits for isUsable and not merely for an answer: the earlier "unavailable" is still stored,
    // so a wait for has_value would be over at once.
    ASSERT_TRUE(spinUntil([&] { return page.model->isUsable(); }));

    page.model->runScan();
    EXPECT_EQ(page.scanRequests, 1);
}

TEST(AskVarnelleModel, WithoutAServerThePageSaysWhatItNeedsAndWhereItLooks)
{
    Page page;
    EXPECT_EQ(page.model->serverNeeds(), std::nullopt) << "nothing is said before the check";
    // Stored before the text is asked for, so the message has to show this address. No model name
    // is set in this test, yet llama3.2 is expected, so the model name must come from a fallback.
    page.defaults->setString(AssistantServer::addressKey, "http://127.0.0.1:8080/v1");
    page.assistant->availabilityToReport =
        VarnelleAIAvailability::unavailable("No model server is running on this computer.");
    page.becomeUsable();
    const auto needs = page.model->serverNeeds();
    // Stops here if there is no text, because the loop below dereferences it.
    ASSERT_TRUE(needs);
    // Looks for fragments, so the wording between them may change. The curly quotes around the
    // model name are part of the match.
    for (const char* part :
         {"No model server is running on this computer. ", "OpenAI-compatible API",
          "http://127.0.0.1:8080/v1", "\u201cllama3.2\u201d", "varnelle.assistant.address",
          "varnelle.assistant.model", "~/.config/varnelle/standard.json"})
        EXPECT_NE(needs->find(part), std::string::npos) << part << " in: " << *needs;

    page.assistant->availabilityToReport = VarnelleAIAvailability::available();
    page.model->refreshAvailability();
    ASSERT_TRUE(spinUntil([&] { return page.model->isUsable(); }));
    EXPECT_EQ(page.model->serverNeeds(), std::nullopt);
}

// The pairing walks back from an answer to the nearest message of the person. For A3 at index 5
// that is Q3 and not Q2, which got no answer. The welcome at index 0 has nothing before it and
// pairs with empty text.
TEST(AskVarnelleModel, TheReportedAnswerIsPairedWithTheQuestionBeforeIt)
{
    const auto message = [](Role role, std::string text) {
        return Message{QUuid::createUuid(), role, std::move(text)};
    };
    // Two questions in a row are a real case: a failed question stays in the list without an
    // answer.
    const std::vector<Message> messages = {message(Role::assistant, "Welcome."),
                                           message(Role::user, "Q1"),
                                           message(Role::assistant, "A1"),
                                           message(Role::user, "Q2"),
                                           message(Role::user, "Q3"),
                                           message(Role::assistant, "A3")};
    const struct {
        std::size_t answer;
        const char* question;
    } cases[] = {{0, ""}, {2, "Q1"}, {5, "Q3"}};
    for (const auto& c : cases)
        EXPECT_EQ(AskVarnelleModel::questionFor(messages, messages[c.answer].id), c.question)
            << c.answer;
    // An answer no longer in the list pairs with the last question of all.
    EXPECT_EQ(AskVarnelleModel::questionFor(messages, QUuid::createUuid()), "Q3");
}

TEST(AskVarnelleModel, AReportCarriesTheCapturedAnswerAndTellsItsOutcome)
{
    Page page;
    page.becomeUsable();
    page.ask("First question");
    page.ask("Second question");
    // The list is question, answer, question, answer, so index 1 is the first answer. It is
    // copied, so it doesn't depend on the model's list or on the report target later.
    const Message firstAnswer = page.model->messages()[1];

    page.model->beginReport(page.model->messages()[0].id); // the person's own: no report
    EXPECT_FALSE(page.model->reportTarget().has_value());
    page.model->beginReport(firstAnswer.id);
    ASSERT_EQ(page.model->reportTarget(), firstAnswer);

    // The dialog may close (and clear the target) before the reason arrives: the answer it
    // was opened for is still the one sent.
    page.model->cancelReport();
    // Changed after the model was built and before the report is sent. The new name is expected
    // below, so it has to be read when the report is made.
    page.deviceName = "Renamed";
    page.model->submitReport(firstAnswer, "Factually wrong about my device");
    ASSERT_TRUE(spinUntil([&] { return page.model->reportNotice().has_value(); }));
    EXPECT_EQ(page.model->reportNotice(), "Thanks — this answer has been reported for review.");
    const auto reports = page.store->received();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, "Factually wrong about my device");
    // The later question is the newest in the conversation, so this shows that the report looks up
    // the question belonging to the reported answer.
    EXPECT_EQ(reports[0].question, "First question");
    EXPECT_EQ(reports[0].answer, "About First question");
    EXPECT_EQ(reports[0].deviceName, "Renamed");
    EXPECT_EQ(reports[0].platform, "Linux");
    // A UUID written without braces: 32 hexadecimal digits and 4 hyphens. With braces it would be
    // 38.
    EXPECT_EQ(reports[0].id.size(), 36u);
    // The notice has to be cleared before another report. Otherwise the next wait would find the
    // old one, end at once, and compare the wrong text. The loop below dismisses its notices for
    // the same reason.
    page.model->dismissReportNotice();
    EXPECT_FALSE(page.model->reportNotice().has_value());

    // As with questions, the store's own text isn't shown. Being signed out gives the general
    // sentence, being offline the one about the internet.
    const struct {
        const char* failure;
        const char* notice;
    } failures[] = {
        {"You must be signed in to report an answer.",
         "Varnelle couldn't send that report. Nothing on your computer was changed — please try "
         "again."},
        {"The Internet connection appears to be offline.",
         "Varnelle couldn't send that report because it can't reach the internet right now."},
    };
    for (const auto& f : failures) {
        page.store->failure = f.failure;
        page.model->submitReport(firstAnswer, "Something else");
        ASSERT_TRUE(spinUntil([&] { return page.model->reportNotice().has_value(); }));
        EXPECT_EQ(page.model->reportNotice(), f.notice);
        page.model->dismissReportNotice();
    }
}

TEST(AskVarnelleModel, WithoutAReportStoreNothingCanBeReported)
{
    Page page(false);
    page.becomeUsable();
    page.ask("Hi");
    EXPECT_FALSE(page.model->canReport());
    page.model->beginReport(page.model->messages()[1].id);
    EXPECT_FALSE(page.model->reportTarget().has_value());
    // Called directly, past the target that beginReport refused to set, to show that submitting
    // checks for a store by itself.
    page.model->submitReport(page.model->messages()[1], "Something else");
    // Waiting for a condition can't prove that nothing happens, so the loop runs for a fixed spell
    // in which a late notice would have the chance to appear.
    test::spinEventLoop(50);
    EXPECT_FALSE(page.model->reportNotice().has_value());
}

} // namespace
} // namespace varnelle
