// Names from outside Varnelle (files, processes, desktop entries, servers) are shown exactly as
// spelled in every place that could read them as markup: tooltips and sheets.
#include "ui/text/OutsideText.h"
#include "core/base/Errors.h"
#include "features/account/AccountViews.h"
#include "features/duskmap/TreemapView.h"
#include "features/network/NetworkListModels.h"
#include "features/network/NetworkListViews.h"
#include "features/performance/PerformanceListView.h"
#include "features/performance/PerformanceRows.h"
#include "features/sectionscan/ScanSectionView.h"
#include "monitor/PerformanceCard.h"
#include "monitor/QuitRecovery.h"
#include "monitor/StaleProcessGroup.h"
#include "shell/AuthModel.h"
#include "shell/ShellTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/text/ThemedText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace varnelle {
namespace {

// What a person sees of a string handed to a place that guesses whether it is markup.
QString shownByGuess(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    // The document's own characters: a plain-text copy would turn a no-break space (between a
    // size and its unit) into an ordinary one, which is not what the person sees.
    return document.toRawText()
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
}

const QString kHostileNames[] = {
    QStringLiteral("<h1>CacheBig"),
    QStringLiteral("<font size=1>tiny"),
    QStringLiteral("<a href=\"https://example.invalid\">link</a>"),
    QStringLiteral("R&amp;D"),
    QStringLiteral("<b>bold</b> & <i>it</i>"),
    QStringLiteral("two\nlines"),
    QStringLiteral("\u202Egpj.exe"),
};

TEST(OutsideText, LiteralRichTextRendersAsTyped)
{
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name.toStdString());
        const auto rich = literalRichText(name);
        EXPECT_TRUE(Qt::mightBeRichText(rich)); // never left to the guess
        EXPECT_EQ(shownByGuess(rich), name);
    }
}

// A name on a line of its own inside a confirmation: one line, and nothing in it can reorder
// what follows.
TEST(OutsideText, IsolatedNamesStayOnOneLineAndInOrder)
{
    const auto iso = [](const char* s) {
        return QChar(0x2068) + QString::fromUtf8(s) + QChar(0x2069);
    };
    EXPECT_EQ(isolatedName(QStringLiteral("Editor")), iso("Editor"));
    EXPECT_EQ(isolatedName(QStringLiteral("two\nlines\t")), iso("two lines"));
    EXPECT_EQ(isolatedName(QStringLiteral("\u202Egpj.exe\u2069 tail")), iso("gpj.exe tail"));
}

// Texts of buttons and menu items: an '&' in a name is doubled (one shown, no shortcut) and
// control characters read as spaces; what is drawn reads the name as typed.
TEST(OutsideText, ActionTextsMakeNoShortcutAndShowTheNameAsTyped)
{
    const struct {
        QString name, action, shown;
    } cases[] = {
        {QStringLiteral("Tom&Jerry"), QStringLiteral("Tom&&Jerry"), QStringLiteral("Tom&Jerry")},
        {QStringLiteral("Tom&Jerry\tX"), QStringLiteral("Tom&&Jerry X"),
         QStringLiteral("Tom&Jerry X")},
        {QStringLiteral("&&&"), QStringLiteral("&&&&&&"), QStringLiteral("&&&")},
        {QStringLiteral("end&"), QStringLiteral("end&&"), QStringLiteral("end&")},
        {QStringLiteral("two\nlines"), QStringLiteral("two lines"), QStringLiteral("two lines")},
        {QStringLiteral("R&amp;D"), QStringLiteral("R&&amp;D"), QStringLiteral("R&amp;D")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(actionText(c.name), c.action);
        EXPECT_TRUE(QKeySequence::mnemonic(actionText(c.name)).isEmpty());
        EXPECT_EQ(shownActionText(actionText(c.name)), c.shown);
    }
    // Qt's own reading of a lone '&': a shortcut mark, not drawn.
    EXPECT_EQ(shownActionText(QStringLiteral("&File")), QStringLiteral("File"));
}

// Every text of a sheet as drawn: each is painted as plain text, and no label guesses.
QStringList drawnTexts(const QWidget& sheet)
{
    QStringList lines;
    for (auto* line : sheet.findChildren<ThemedText*>())
        lines << line->text();
    EXPECT_TRUE(sheet.findChildren<QLabel*>().isEmpty());
    return lines;
}

// An account service whose deletion the server refuses with `reason`.
class RefusingAuth : public AuthService {
public:
    explicit RefusingAuth(std::string reason) : m_reason(std::move(reason)) {}
    std::optional<AuthUser> currentUser() const override
    {
        return AuthUser{"u", "Ada", "ada@example.test", std::nullopt};
    }
    AuthUser signInWithGoogle(std::stop_token) override { throw CancellationError(); }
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
    void deleteAccount(std::stop_token) override { throw PlainLanguageError(m_reason); }

private:
    std::string m_reason;
};

// An account's name on its button, and a name in a sheet's button, make no shortcut.
TEST(OutsideText, AccountAndSheetButtonsMakeNoShortcutFromAName)
{
    const QString name = QStringLiteral("Tom&Jerry\tX");
    test::UiHarness ui;
    class NamedAuth : public RefusingAuth {
    public:
        using RefusingAuth::RefusingAuth;
        std::optional<AuthUser> currentUser() const override
        {
            return AuthUser{"u", "Tom&Jerry\tX", std::nullopt, std::nullopt};
        }
    };
    AuthModel auth(std::make_shared<NamedAuth>("no"));
    auth.refreshCurrentUser();
    auto* account = new AccountButton(&auth, ui.root.get());
    ui.root->show();
    QStringList texts;
    for (auto* b : account->findChildren<QAbstractButton*>())
        texts << b->text();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.filter(QStringLiteral("Tom&&Jerry X")).size() == 1)
        << texts.join('|').toStdString();
    for (const auto& text : texts)
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();

    ConfirmationSheet::Content content;
    content.title = QStringLiteral("Quit?");
    content.buttons = {
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}},
        {QStringLiteral("Quit ") + name, ConfirmationSheet::Role::action, nullptr, {}}};
    auto* sheet = new ConfirmationSheet(ui.root.get(), std::move(content));
    auto* button = qobject_cast<ThemedButton*>(sheet->button(ConfirmationSheet::Role::action));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->shownText(), QStringLiteral("Quit Tom&Jerry X"));
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    sheet->reject();
}

// The question about an app still open before its uninstall, and the account's refusal from
// the server, are the design's sheets: the app's name and the server's words stay as typed.
TEST(OutsideText, SheetsShowOutsideNamesAndReasonsPlainly)
{
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name.toStdString());
        test::UiHarness ui;
        for (const bool offersForce : {true, false}) {
            QuitRecovery recovery(name.toStdString(), offersForce, nullptr, nullptr);
            auto* sheet = ScanSectionView::stillOpenSheet(ui.root.get(), recovery);
            const QStringList lines = drawnTexts(*sheet);
            const QString shownName = isolatedName(name);
            EXPECT_TRUE(lines.contains(shownName + QStringLiteral(" is still open")))
                << lines.join('|').toStdString();
            EXPECT_EQ(lines
                          .filter(offersForce ? QStringLiteral("Varnelle asked ") + shownName
                                              : shownName + QStringLiteral(" is still open. "))
                          .size(),
                      1)
                << lines.join('|').toStdString();
            EXPECT_EQ(sheet->button(ConfirmationSheet::Role::alternative) != nullptr, offersForce);
            sheet->reject();
        }

        AuthModel auth(std::make_shared<RefusingAuth>(name.toStdString()));
        auth.refreshCurrentUser();
        auto* button = new AccountButton(&auth, ui.root.get());
        ui.root->show();
        auth.deleteAccount();
        ConfirmationSheet* alert = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            alert = button->findChild<ConfirmationSheet*>(QStringLiteral("account.alert"));
            return alert && alert->isVisible();
        }));
        const QStringList lines = drawnTexts(*alert);
        EXPECT_TRUE(lines.contains(QStringLiteral("Couldn't delete account")));
        EXPECT_TRUE(lines.contains(name)) << lines.join('|').toStdString();
        alert->button(QStringLiteral("OK"))->click();
        EXPECT_EQ(auth.errorMessage(), std::nullopt);
    }
}

// The last question before files move to the Trash names the first items: a folder called
// "<h1>CacheBig" must not turn the names, count and size into a heading.
TEST(OutsideText, TheTrashConfirmationNamesItemsAsTyped)
{
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name.toStdString());
        test::UiHarness ui;
        ScanItem item;
        item.id = "one";
        item.path = "/home/p/x";
        item.displayName = name.toStdString();
        item.bytes = 4096;
        item.kind = ItemKind::cache;
        item.isRemovable = true;
        auto* sheet = new CleanupReviewSheet(
            ui.root.get(), {item}, QStringLiteral("Review"), [](const auto&) {}, &ui.driver);
        sheet->askToConfirm();
        ASSERT_NE(sheet->alert(), nullptr);
        // Every line of the question is drawn as plain text; the name is one of them.
        QStringList lines;
        for (auto* line : sheet->alert()->findChildren<ThemedText*>())
            lines << line->text();
        EXPECT_TRUE(lines.contains(QStringLiteral("\u2022 ") + name))
            << lines.join('|').toStdString();
        EXPECT_TRUE(sheet->alert()->findChildren<QLabel*>().isEmpty());
        sheet->alert()->reject();
    }
}

// Tooltips on rows and cards repeat the process's or the app's name.
TEST(OutsideText, TooltipsOnRowsAndCardsShowNamesAsTyped)
{
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name.toStdString());
        test::UiHarness ui;
        const auto utf8 = name.toStdString();

        RunningProcess process;
        process.pid = 4242;
        process.name = utf8;
        process.isTerminable = true;
        PerformanceListModel::Row row;
        row.kind = PerformanceListModel::Row::Kind::process;
        row.process = process;
        EXPECT_TRUE(shownByGuess(PerformanceRowDelegate::toolTip(
                                     row, PerformanceRowLayout::Control::throttle))
                        .startsWith(QStringLiteral("Throttle ") + name + QStringLiteral(" — ")));
        EXPECT_EQ(
            shownByGuess(PerformanceRowDelegate::toolTip(row, PerformanceRowLayout::Control::stop)),
            QStringLiteral("Stop ") + name);

        StaleGroupRow stale(ui.root.get());
        stale.present(StaleProcessGroup(utf8, StaleReason::orphanedBuildDaemon, {process}), false,
                      false, std::nullopt);
        auto* pick = stale.findChild<QCheckBox*>();
        ASSERT_TRUE(pick);
        EXPECT_EQ(shownByGuess(pick->toolTip()), QStringLiteral("Pick every instance of ") + name);
        EXPECT_EQ(pick->accessibleName(), QStringLiteral("Pick every instance of ") + name);

        AppCardTile tile(ui.root.get());
        PerformanceCard card;
        card.id = "c";
        card.appName = utf8;
        card.iconSymbol = "app.fill";
        card.canQuit = true;
        tile.present(card, false, false, true, 4);
        auto* more = tile.findChild<SymbolButton*>();
        ASSERT_TRUE(more);
        EXPECT_EQ(shownByGuess(more->toolTip()), QStringLiteral("More ways to close ") + name);

        NetworkAppListModel rows;
        NetworkAppListModel::State state;
        NetworkAppUsage app;
        app.id = "a";
        app.appName = utf8;
        app.topProcessName = utf8;
        app.isTerminable = true;
        state.apps = {app};
        state.canStop = true;
        rows.setState(state);
        auto* list = new NetworkListView(ui.root.get());
        list->setModel(&rows);
        list->setItemDelegate(new NetworkAppDelegate(rows, list));
        list->resize(700, 80);
        list->fitToRows();
        const QRect rect = list->visualRect(rows.index(0));
        EXPECT_EQ(
            shownByGuess(list->toolTipAt(NetworkAppDelegate::checkRect(rect).center().toPoint())),
            QStringLiteral("Pick ") + name);
        const QString stopTip =
            list->toolTipAt(NetworkAppDelegate::stopRect(rect).center().toPoint());
        EXPECT_EQ(shownByGuess(stopTip), QStringLiteral("Stop ") + name);
    }
}

TEST(OutsideText, TheDiskMapTooltipShowsTheFileNameAsTyped)
{
    for (const auto& name : kHostileNames) {
        SCOPED_TRACE(name.toStdString());
        test::UiHarness ui({}, {400, 400});
        ScanItem item;
        item.id = "f";
        item.path = "/home/p/f";
        item.displayName = name.toStdString();
        item.bytes = 1'000'000;
        item.kind = ItemKind::largeFile;
        auto* view = new TreemapView(
            {item}, [](const ScanItem&) { return false; }, [](const ScanItem&) {}, ui.root.get());
        view->resize(300, TreemapView::height);
        ui.root->show();
        const QPoint centre(150, TreemapView::height / 2);
        QHelpEvent help(QEvent::ToolTip, centre, view->mapToGlobal(centre));
        QCoreApplication::sendEvent(view, &help);
        EXPECT_EQ(shownByGuess(QToolTip::text()), TreemapView::spokenLabel(item, false));
        EXPECT_TRUE(shownByGuess(QToolTip::text()).startsWith(name));
        QToolTip::hideText();
    }
}

} // namespace
} // namespace varnelle
