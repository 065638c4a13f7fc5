#include "shell/QtFolderChooser.h"

#include "ui/page/PageLifetime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

// The chooser belongs to the page that asked: while it waits on the person it is that page's
// child, and when the page goes (retired as pages are, or deleted outright) the chooser closes
// and answers nothing, without touching what went.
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
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QPointer<QWidget> page = new QWidget(&window);
        layout->addWidget(page);
        window.resize(600, 400);
        window.show();

        FolderChooserRequest request;
        request.startFolder = QDir::tempPath().toStdString();
        request.title = "Allow Varnelle to check this folder";
        request.prompt = "Allow Access";
        request.asker = page.data();

        bool openOnThePage = false;
        int ticks = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = page ? page->findChild<QFileDialog*>() : nullptr;
            if (dialog && dialog->isVisible()) {
                poll.stop();
                openOnThePage = dialog->parentWidget() == page;
                c.leave(page);
                return;
            }
            if (++ticks > 2000) { // never shown: end the wait rather than hang
                poll.stop();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w))
                        d->reject();
            }
        });
        poll.start(5);
        const auto answer = QtFolderChooser().chooseFolder(request);
        EXPECT_TRUE(openOnThePage) << c.name;
        EXPECT_FALSE(answer) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull()) << c.name;
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QFileDialog*>(w) && w->isVisible())
                << c.name << ": no chooser stays behind";
    }
}

} // namespace
} // namespace varnelle
