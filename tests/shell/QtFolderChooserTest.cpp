/*
 * Drives the folder chooser through real widgets: a window holds the page that asks, the dialog is
 * looked up among that page's children, and a callback counts the answers. The chooser returns at
 * once, so each test first waits for the dialog to be visible, then acts on it or on the page,
 * then waits for the answer. Where an answer must come only once, the event loop gets another turn
 * before the count is read again.
 */
#include "shell/QtFolderChooser.h"

#include "ui/page/PageLifetime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

// A window with one page in it, the page asking.
struct Window {
    Window()
    {
        // The window owns both layout and page, so a page that a test does not remove goes with
        // the window.
        auto* layout = new QVBoxLayout(&window);
        page = new QWidget(&window);
        layout->addWidget(page);
        window.resize(600, 400);
        window.show();
    }

    FolderChooserRequest request(const QString& startFolder = QDir::tempPath()) const
    {
        FolderChooserRequest r;
        r.startFolder = startFolder.toStdString();
        r.title = "Allow Varnelle to check this folder";
        r.message = "Click Allow Access to let Varnelle look inside \u201Chome\u201D.";
        r.prompt = "Allow Access";
        r.asker = page.data();
        return r;
    }

    QWidget window;
    // Turns null when the page is deleted, which lets a test wait for that and keeps later lookups
    // off a dead pointer.
    QPointer<QWidget> page;
};

// What the chooser answered, and how often.
struct Answers {
    int count = 0;
    std::optional<fs::path> last;

    FolderChooser::Answer keep()
    {
        // The callback holds a bare pointer to this object, which must therefore stay in place
        // until the answer has come.
        return [this](std::optional<fs::path> chosen) {
            ++count;
            // A second answer would overwrite the first, so only the count can reveal it.
            last = std::move(chosen);
        };
    }
};

QFileDialog* openDialogOf(QWidget* page)
{
    QFileDialog* dialog = nullptr;
    // Runs the event loop until the dialog is visible or the wait times out. The page is looked up
    // afresh on each try, and a dialog that exists but stays hidden counts as none.
    const bool shown = QTest::qWaitFor([&] {
        dialog = page ? page->findChild<QFileDialog*>() : nullptr;
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

QAbstractButton* buttonOf(QFileDialog* dialog, const QString& text)
{
    // Searches the dialog's whole widget tree for the exact text and gives null when no button has
    // it, so callers check before clicking.
    for (auto* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool anyChooserShown()
{
    // Looks through the application's windows instead of the page's children, so that a dialog is
    // found even when its page has gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(w) && w->isVisible())
            return true;
    return false;
}

// The chooser opens without waiting for the person: the call returns with the dialog shown,
// window-modal over the page that asked, and the reason for asking written above the folders
// as plain text.
TEST(QtFolderChooser, ShowsWhyAccessIsAskedAsPlainTextWithoutWaiting)
{
    Window w;
    auto request = w.request();
    // The tags and the ampersand would be swallowed or restyled as rich text. A label's text()
    // gives the string back as it was set either way, so it is the textFormat() check below that
    // proves they are shown as written.
    request.message = "Let Varnelle look inside <b>Home</b> & your <i>caches</i>.";
    Answers answers;
    // The chooser is a temporary that is gone when this statement ends; the dialog and the
    // callback have to live on without it.
    QtFolderChooser().chooseFolder(request, answers.keep());
    QFileDialog* dialog = openDialogOf(w.page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(answers.count, 0) << "returned before the person answered";
    EXPECT_EQ(dialog->parentWidget(), w.page.data());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Allow Varnelle to check this folder"));
    EXPECT_NE(buttonOf(dialog, QStringLiteral("Allow Access")), nullptr);

    const QString message = QString::fromStdString(request.message);
    QLabel* shown = nullptr;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->text() == message)
            shown = label;
    ASSERT_NE(shown, nullptr) << "the reason for asking is in the dialog";
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->accessibleDescription(), message);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Both positions are mapped to the dialog, because a widget's own y counts from its parent and
    // the two may have different parents.
    EXPECT_LT(shown->mapTo(dialog, QPoint()).y(), name->mapTo(dialog, QPoint()).y())
        << "the reason is read before the folders";

    // Closes the dialog and waits, so that the callback runs while the answers object still
    // exists.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count > 0; }));
}

// Choosing gives the folder; cancelling gives nothing. Either way the answer comes once, and
// the dialog goes.
TEST(QtFolderChooser, AnswersTheChosenFolderOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Lies below the folder the dialog opens at, so an answer that merely repeated the start
    // folder would not match.
    const fs::path chosenFolder = fs::path(folder.path().toStdString()) / "Pictures";
    fs::create_directories(chosenFolder);
    struct Case {
        const char* name;
        // Returns nothing, as the ASSERT macros inside need. One that fails leaves only this
        // function; the loop goes on to its own wait.
        std::function<void(QFileDialog*)> act;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"chosen",
         [&](QFileDialog* dialog) {
             auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
             ASSERT_NE(name, nullptr);
             name->setText(QString::fromStdString(chosenFolder.string()));
             QAbstractButton* allow = buttonOf(dialog, QStringLiteral("Allow Access"));
             ASSERT_NE(allow, nullptr);
             // The dialog takes the typed path in before it enables the button, and a click on a
             // disabled button would do nothing.
             ASSERT_TRUE(QTest::qWaitFor([&] { return allow->isEnabled(); }));
             QTest::mouseClick(allow, Qt::LeftButton);
         },
         chosenFolder},
        {"cancelled",
         [](QFileDialog* dialog) {
             QAbstractButton* cancel = buttonOf(dialog, QStringLiteral("Cancel"));
             ASSERT_NE(cancel, nullptr);
             QTest::mouseClick(cancel, Qt::LeftButton);
         },
         std::nullopt},
        {"escape", [](QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        Answers answers;
        QtFolderChooser().chooseFolder(w.request(folder.path()), answers.keep());
        const QPointer<QFileDialog> dialog = openDialogOf(w.page);
        ASSERT_TRUE(dialog);
        c.act(dialog);
        // Waits for the answer and for the dialog's deletion, in whichever order they come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count > 0 && !dialog; }));
        EXPECT_EQ(answers.last, c.expected);
        // One more turn of the event loop, so that a second answer still queued would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.count, 1);
        EXPECT_FALSE(anyChooserShown());
    }
}

// The chooser belongs to the page that asked: when the page goes (retired as pages are, or
// deleted outright) the chooser closes and answers nothing, once, without touching what went.
TEST(QtFolderChooser, AChooserGoesWithThePageThatAsked)
{
    struct Case {
        const char* name;
        std::function<void(QWidget* page)> leave;
    };
    const Case cases[] = {
        {"retired", [](QWidget* page) { PageLifetime::retire(page); }},
        {"deleted", [](QWidget* page) { delete page; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        Answers answers;
        QtFolderChooser().chooseFolder(w.request(), answers.keep());
        const QPointer<QFileDialog> dialog = openDialogOf(w.page);
        ASSERT_TRUE(dialog);
        c.leave(w.page);
        // The page is waited for as well, since a retired page need not be gone when the call
        // returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count > 0 && !w.page && !dialog; }));
        // An empty value is also what the field starts with; the count above is what proves that
        // an answer came.
        EXPECT_EQ(answers.last, std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.count, 1);
        EXPECT_FALSE(anyChooserShown()) << "no chooser stays behind";
    }
}

} // namespace
} // namespace varnelle
