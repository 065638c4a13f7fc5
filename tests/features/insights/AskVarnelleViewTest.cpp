/*
 * Drives the assistant page as real widgets in a shown window, with a scripted assistant, report
 * store and grounding behind its model. Screen wires these together for one test, which then acts
 * through clicks and keys or straight on the model and checks the widgets, the model and what the
 * fakes recorded. Availability, answers and reports arrive later, so a test spins the event loop
 * until the model or view shows the awaited state before it goes on. The parameterised tests run
 * in the light and dark palettes and save screenshots along the way. The last test does without
 * Screen and builds the page from an AppEnvironment, in one case with a real DeviceAIService.
 */
#include "features/insights/AskVarnelleView.h"
#include "common/TestSupport.h"
#include "core/settings/UserDefaults.h"
#include "features/insights/AssistantFakes.h"
#include "shell/AppEnvironment.h"
#include "shell/ShellTestSupport.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"
#include "ui/text/ThemedText.h"
#include "ui/scan/AdvancedLayerWidgets.h"
#include "ui/scan/PageMode.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>

namespace varnelle {
namespace {

using test::FakeAssistant;
using test::FakeReportStore;
using test::spinUntil;

// Nothing here is computed: the texts, facts and JSON are literals that have to be kept in step by
// hand. The 3.42 GB in the summary is the 3420000000 in the JSON, 128 is the item count in both,
// and 64 is the score in both.
AssistantGrounding scannedGrounding()
{
    AssistantGrounding g;
    g.hasScanned = true;
    g.groundingText = "Overall device health score: 64/100 (Needs attention).";
    g.templateSummary = "There's 3.42 GB reclaimable across 128 items. Top priority: Clear app "
                        "caches plus 1 more suggestion.";
    g.snapshotJSON = "{\n  \"freeDiskBytes\" : 51200000000,\n  \"hasScanned\" : true,\n"
                     "  \"healthScore\" : 64,\n  \"healthStatus\" : \"attention\",\n"
                     "  \"reclaimableBytes\" : 3420000000,\n  \"reclaimableItemCount\" : 128\n}";
    g.facts = {{"Clear app caches", "Caches of 14 apps can be rebuilt.", "2.1 GB", "important"},
               {"Empty the Trash", "The Trash holds 312 items.", "1.3 GB", "suggested"}};
    g.suggestions = {{"trash.fill", "Clear app caches", "Caches of 14 apps can be rebuilt."},
                     {"sparkles", "Empty the Trash", "The Trash holds 312 items."}};
    return g;
}

// Leaves hasScanned, the facts and the suggestions at their defaults, so the page has no results
// to show and must offer a scan instead.
AssistantGrounding emptyGrounding()
{
    AssistantGrounding g;
    g.templateSummary = "Varnelle hasn't scanned your device yet. Run a scan to see your health "
                        "score and personalized recommendations.";
    g.snapshotJSON = "{\n  \"hasScanned\" : false\n}";
    return g;
}

// The model's callbacks capture this, so a Screen has to stay where it was built. Members are
// destroyed in reverse order: root goes first and takes the page and its model with it, while the
// grounding and the scan counter those callbacks use are still alive.
struct Screen {
    Screen(const ThemeColors& colors, AssistantGrounding facts,
           VarnelleAIAvailability availability = VarnelleAIAvailability::available())
        : grounding(std::move(facts))
    {
        // Set before the model exists, so that even its first availability check gets the answer
        // the test chose.
        assistant->availabilityToReport = std::move(availability);
        AskVarnelleModel::Dependencies deps;
        deps.assistant = assistant;
        // Reads the member when called and returns a copy, so the model never holds a reference
        // into this struct.
        deps.grounding = [this] { return grounding; };
        deps.reportStore = store;
        deps.deviceName = [] { return std::string("Studio"); };
        deps.runScan = [this] { ++scans; };
        deps.defaults = UserDefaults::inMemory();
        auto* model = new AskVarnelleModel(std::move(deps));
        root.resize(1000, 760);
        // The theme goes on the window before the page is built, so the page is constructed under
        // the palette being tested.
        ThemeHost::install(&root, colors);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new AskVarnelleView(model, &root);
        // The model is made without a parent because the view takes it as an argument. From here
        // on the view owns it, and deleting the view or root frees it too.
        model->setParent(view);
        layout->addWidget(view);
        root.show();
    }
    AskVarnelleModel& model() { return view->model(); }
    // A fixed wait for layout, painting and queued signals to catch up. It promises no particular
    // state, so tests wait for the model with spinUntil first and settle afterwards.
    void settle() { test::spinEventLoop(60); }
    void shoot(const QString& name, const ThemeColors& colors)
    {
        settle();
        const QString dir = QStringLiteral(VARNELLE_FEATURE_SHOTS_DIR);
        QDir().mkpath(dir);
        // Compares addresses, not colours: the caller has to pass the very object that
        // ThemeColors::dark() refers to. A copy of the dark palette would be saved under the light
        // name and overwrite that shot.
        const QString suffix = &colors == &ThemeColors::dark() ? "-dark.png" : "-light.png";
        // save returns false when the file can't be written, which fails the test but lets its
        // remaining checks run.
        EXPECT_TRUE(root.grab().save(dir + "/ask-varnelle-" + name + suffix));
    }

    std::shared_ptr<FakeAssistant> assistant = std::make_shared<FakeAssistant>();
    std::shared_ptr<FakeReportStore> store = std::make_shared<FakeReportStore>();
    AssistantGrounding grounding;
    int scans = 0;
    QWidget root;
    // Owned by root through Qt's parent link, so it is never deleted here.
    AskVarnelleView* view;
};

class AskVarnelleScreens : public ::testing::TestWithParam<bool> {
protected:
    // Both branches are lvalues, so this returns a reference to the palette itself and not a copy.
    // Screen::shoot depends on that to pick the file suffix.
    const ThemeColors& colors() const
    {
        return GetParam() ? ThemeColors::dark() : ThemeColors::light();
    }
};

TEST_P(AskVarnelleScreens, UnavailableShowsQuickAnswersAndNoInputBar)
{
    // Each pass builds a new Screen, so the click counter and the page start afresh for both kinds
    // of grounding.
    for (const bool scanned : {false, true}) {
        Screen screen(
            colors(), scanned ? scannedGrounding() : emptyGrounding(),
            VarnelleAIAvailability::unavailable("No model server is running on this computer."));
        // The optional is empty until the check has answered, and "unavailable" is an answer as
        // well. Waiting for isUsable() would time out here.
        ASSERT_TRUE(spinUntil([&] { return screen.model().availability().has_value(); }));
        screen.settle();
        EXPECT_FALSE(screen.view->composer()->isVisible());
        // The page says what it needs and where it looks, before anything is asked.
        auto* needs = screen.view->findChild<ThemedText*>("askVarnelle.serverNeeded.text");
        // Stops the test here, since the next lines dereference the pointer.
        ASSERT_NE(needs, nullptr);
        EXPECT_TRUE(needs->isVisible());
        EXPECT_TRUE(needs->text().contains(QStringLiteral("varnelle.assistant.address")));
        EXPECT_TRUE(needs->text().contains(QStringLiteral("http://127.0.0.1:11434/v1")));
        // A short page does not scroll.
        EXPECT_EQ(screen.view->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
        // The button exists just when there are no scan results: the accessor returns null for the
        // scanned pass, so the click below must stay behind the same condition.
        EXPECT_EQ(screen.view->runScanButton() != nullptr, !scanned);
        if (!scanned) {
            QTest::mouseClick(screen.view->runScanButton(), Qt::LeftButton);
            // The click has to travel from the button through the model's runScan callback to
            // reach this counter.
            EXPECT_EQ(screen.scans, 1);
        }
        screen.shoot(scanned ? "unavailable-suggestions" : "unavailable", colors());
    }
}

TEST_P(AskVarnelleScreens, ChattingAndReportingAnAnswer)
{
    Screen screen(colors(), scannedGrounding());
    ASSERT_TRUE(spinUntil([&] { return screen.model().isUsable(); }));
    screen.settle();
    EXPECT_TRUE(screen.view->composer()->isVisible());
    EXPECT_EQ(screen.view->introButtons().size(), 3u);
    screen.shoot("intro", colors());

    // Typing enables Send; Return sends and empties the field.
    EXPECT_FALSE(screen.view->sendButton()->isEnabled());
    screen.view->input()->setFocus();
    QTest::keyClicks(screen.view->input(), "How much space can I free?");
    EXPECT_TRUE(screen.view->sendButton()->isEnabled());
    // Holds back the first answer so that the waiting state can be checked and photographed
    // without a race. The future is shared because the lambda goes into a std::function, which
    // needs a copyable callable, and a plain std::future can't be copied.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Filled in before the first question, as sendChat reads the list on another thread. It can't
    // run on this one: the first step blocks until release is set, further down this same
    // function.
    screen.assistant->steps = {
        [released](const std::string&) {
            released.wait();
            return std::string("About 3.42 GB — most of it in app caches (2.1 GB). The Trash "
                               "holds another 1.3 GB. <b>Not bold</b>");
        },
        [](const std::string&) {
            // The line break and the long unbroken path put wrapping to the test, but no assertion
            // looks at it. It shows in the "chatting" shot, as do the tags in the answer above.
            return std::string("Start with the app caches.\nThe largest sits in "
                               "/home/person/.cache/a-very-long-folder-name-without-spaces-"
                               "0123456789abcdefghijklmnopqrstuvwxyz-0123456789abcdefghijklmnop"
                               "qrstuvwxyz-0123456789.");
        }};
    QTest::keyClick(screen.view->input(), Qt::Key_Return);
    EXPECT_EQ(screen.view->input()->toPlainText(), "");
    // Checked with no waiting: the model must count as sending as soon as Return is handled. The
    // answer can't have come yet, since its step is still blocked.
    EXPECT_TRUE(screen.model().isSending());
    EXPECT_FALSE(screen.view->sendButton()->isEnabled());
    screen.shoot("thinking", colors());
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isSending(); }));
    // Goes straight to the model, past the input field, and gets the second step of the script.
    screen.model().send("What should I clean up first?");
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isSending(); }));
    screen.settle();
    // Two questions and two answers make four messages, but just the answers carry a report
    // button.
    ASSERT_EQ(screen.view->reportButtons().size(), 2u);
    screen.shoot("chatting", colors());

    // Report the first answer: the dialog lists the reasons, and a reason sends that answer.
    QTest::mouseClick(screen.view->reportButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(screen.view->reportDialog());
    const auto reasons = screen.view->reasonButtons();
    // Guards the indexing below: the five reasons take positions 0 to 4 and Cancel comes last, at
    // 5.
    ASSERT_EQ(reasons.size(), 6u);
    EXPECT_EQ(reasons[3]->text(), "Factually wrong about my device");
    EXPECT_EQ(reasons[5]->text(), "Cancel");
    // The dialog is photographed in the dark run alone. The folder is already there, because the
    // earlier shoot calls created it.
    if (GetParam())
        EXPECT_TRUE(screen.view->reportDialog()->grab().save(
            QStringLiteral(VARNELLE_FEATURE_SHOTS_DIR) + "/ask-varnelle-report-dialog-dark.png"));
    QTest::mouseClick(reasons[3], Qt::LeftButton);
    // The report is handed over asynchronously, so the notice is the sign that the store has been
    // called and received() can be read.
    ASSERT_TRUE(spinUntil([&] { return screen.view->noticeDialog() != nullptr; }));
    const auto reports = screen.store->received();
    ASSERT_EQ(reports.size(), 1u);
    // Two exchanges are on the page by now. Getting the first question back shows that the report
    // belongs to the button that was clicked, not to the latest answer.
    EXPECT_EQ(reports[0].question, "How much space can I free?");
    EXPECT_EQ(reports[0].reason, "Factually wrong about my device");
    EXPECT_FALSE(screen.view->reportDialog());
    screen.model().dismissReportNotice();
    screen.settle();
    EXPECT_FALSE(screen.view->noticeDialog());
}

TEST_P(AskVarnelleScreens, FailureCardAndTheTechnicalLayer)
{
    Screen screen(colors(), scannedGrounding());
    // Shorter than the technical layer by a wide margin, so that it scrolls whatever the
    // height of its text (a usual window left it a line or two from fitting).
    screen.root.resize(1000, 600);
    // The return type has to be spelled out: a lambda that just throws would deduce void, which
    // doesn't convert to a Step returning std::string.
    screen.assistant->steps = {[](const std::string&) -> std::string {
        throw DeviceAIError::operationFailed("The model server on this computer took too long "
                                             "to answer.");
    }};
    ASSERT_TRUE(spinUntil([&] { return screen.model().isUsable(); }));
    screen.model().send("Is my device secure?");
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isSending(); }));
    screen.settle();
    ASSERT_TRUE(screen.view->errorDismissButton());
    screen.shoot("error", colors());

    screen.model().mode().setMode(PageMode::advanced);
    screen.settle();
    // The input bar belongs to the simple mode. It must go here and come back when the mode is
    // switched back below.
    EXPECT_FALSE(screen.view->composer()->isVisible());
    // The technical layer is longer than the window: it scrolls.
    auto* scrollBar = screen.view->findChild<QScrollArea*>()->verticalScrollBar();
    EXPECT_GT(scrollBar->maximum(), 0);
    // Heights depend on the fonts in use, so the test compares the scroll range before and after
    // the card opens instead of expecting a number.
    const int before = scrollBar->maximum();
    screen.view->findChild<PlatformNoteCard*>()->setExpanded(true);
    screen.settle();
    EXPECT_GT(scrollBar->maximum(), before);
    screen.shoot("technical", colors());

    // The snapshot's fields are text the person can select and copy, by keyboard too.
    auto* json = screen.view->findChild<QLabel*>("askVarnelle.snapshotJSON");
    ASSERT_TRUE(json);
    // A second call to scannedGrounding() yields the same literals, so this checks that the text
    // reaches the label unaltered, line breaks and spacing included.
    EXPECT_EQ(json->text(), QString::fromStdString(scannedGrounding().snapshotJSON));
    EXPECT_EQ(json->textFormat(), Qt::PlainText);
    EXPECT_EQ(json->palette().color(QPalette::WindowText), colors().fg);
    EXPECT_TRUE(json->textInteractionFlags().testFlags(Qt::TextSelectableByMouse |
                                                       Qt::TextSelectableByKeyboard));
    json->setFocus(Qt::TabFocusReason);
    // Ctrl+A goes to the label itself, which handles it because its text is selectable by
    // keyboard.
    QTest::keyClick(json, Qt::Key_A, Qt::ControlModifier);
    // The selection marks line ends as paragraph separators; a copy turns them back.
    EXPECT_EQ(json->selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')),
              json->text());

    // The error card outlives the switch to the technical layer, and its button must clear the
    // error in the model, not just hide the card.
    QTest::mouseClick(screen.view->errorDismissButton(), Qt::LeftButton);
    screen.settle();
    EXPECT_FALSE(screen.model().errorMessage().has_value());
    screen.model().setFilter("summary");
    screen.settle();
    screen.shoot("technical-summary", colors());
    screen.model().mode().setMode(PageMode::simple);
    screen.settle();
    EXPECT_TRUE(screen.view->composer()->isVisible());
    // The question stays in the conversation, but the failed answer adds no message: one entry
    // where a successful exchange leaves two.
    EXPECT_EQ(screen.model().messages().size(), 1u);
}

TEST(AskVarnelleView, HidingThePageEndsTheChatSessionAndKeepsTheConversation)
{
    Screen screen(ThemeColors::light(), scannedGrounding());
    ASSERT_TRUE(spinUntil([&] { return screen.model().isUsable(); }));
    // No steps are scripted, so the fake answers at once with "About " followed by the question.
    screen.model().send("How much space can I free?");
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isSending(); }));
    ASSERT_TRUE(screen.model().sessionStarted());
    EXPECT_EQ(screen.assistant->ends, 0);

    // The window going to the tray hides the page with it.
    screen.root.hide();
    // There is no spinning between hide() and these checks, so the session has to end while the
    // hide is being handled.
    EXPECT_FALSE(screen.model().sessionStarted());
    EXPECT_EQ(screen.assistant->ends, 1);
    EXPECT_EQ(screen.model().messages().size(), 2u);

    // Coming back and asking again opens a new session.
    screen.root.show();
    screen.model().send("What should I clean up first?");
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isSending(); }));
    EXPECT_TRUE(screen.model().sessionStarted());
    // The two messages from before the hide are kept and the new question and answer join them: 2
    // + 2 = 4.
    EXPECT_EQ(screen.model().messages().size(), 4u);
}

// The page built for a window asks the client the process handed in, over the settings it was
// made with; a window without one reads as having no model server.
TEST(AskVarnelleView, PageForAWindowUsesItsEnvironmentsAssistant)
{
    struct Case {
        const char* name;
        bool withClient;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no client", false, std::string(DeviceAIService::noServerText)},
        // An address off this computer is refused before anything is sent.
        {"client with a remote address", true,
         "The on-device assistant only uses a model server on this computer, and the address "
         "set for it is not a local one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppServices services = test::scriptedServices();
        if (c.withClient) {
            // The address is stored before the client is made, so the options taken from these
            // settings include it. The client in turn has to be in services before the environment
            // is built from them.
            services.defaults->setString(AssistantServer::addressKey, "http://192.0.2.7:11434/v1");
            services.assistant =
                std::make_shared<DeviceAIService>(DeviceAIService::optionsFor(services.defaults));
        }
        AppEnvironment env(services);
        QWidget root;
        root.resize(1000, 760);
        ThemeHost::install(&root, ThemeColors::light());
        auto* view = AskVarnelleView::make(env, &root);
        root.show();
        // Waits for the check to answer, whatever it says. Both cases end up unavailable and
        // differ in the reason given.
        ASSERT_TRUE(spinUntil([&] { return view->model().availability().has_value(); }));
        EXPECT_EQ(view->model().availability()->reason(), c.reason);
        EXPECT_FALSE(view->model().isUsable());
        test::spinEventLoop(60);
        EXPECT_FALSE(view->composer()->isVisible());
        // Nothing can be sent without a usable assistant, and closing the page ends cleanly.
        view->model().send(QStringLiteral("How full is my disk?"));
        EXPECT_TRUE(view->model().messages().empty());
        // Deleted by hand while root and env still exist, so the page is torn down with its
        // surroundings intact. The view removes itself from root's children, so root doesn't
        // delete it again.
        delete view;
    }
}

// Bool() supplies false and true, and the lambda turns them into the suffixes Light and Dark, so a
// failing run names its palette.
INSTANTIATE_TEST_SUITE_P(Palettes, AskVarnelleScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace varnelle
