#include "features/window/RealWindow.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "engine/services/LinuxNotificationDelegate.h"
#include "platform/DesktopNotifications.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/SidebarColumn.h"
#include "shell/SingleInstance.h"
#include "ui/controls/SidebarItem.h"
#include "ui/page/PageMode.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

using namespace varnelle;
using namespace varnelle::test;

namespace {

// Links the window would open in the person's browser or file manager land here instead.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

QString describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(gone)");
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    if (text.isEmpty())
        text = w->accessibleName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('[') + w->objectName() +
           QLatin1Char(':') + text + QLatin1Char(']');
}

bool isInside(const QObject* object, const QObject* ancestor)
{
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

// The windows over the main one: sheets, message boxes, menus (tooltips are not the page's).
std::vector<QPointer<QWidget>> openWindows(const QWidget* main)
{
    std::vector<QPointer<QWidget>> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !w->inherits("QTipLabel"))
            out.emplace_back(w);
    return out;
}

void settle(int rounds = 4)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
}

enum class Way { sidebar, openSectionAction, notification };

const char* name(Way way)
{
    switch (way) {
    case Way::sidebar:
        return "the sidebar";
    case Way::openSectionAction:
        return "the openSection action";
    case Way::notification:
        return "a notification's default action";
    }
    return "";
}

class Walk {
public:
    explicit Walk(RealWindow& window) : m_root(*window.root)
    {
        QObject::connect(&m_instance, &SingleInstance::openSection, [](Section section) {
            AppNotificationCenter::defaultCenter().post(
                AppNotificationName::varnelleOpenSection,
                AppNotificationName::openSectionUserInfo(section));
        });
        LinuxNotificationDelegate::Hooks hooks;
        hooks.raiseMainWindow = [] { return true; };
        m_delegate = std::make_unique<LinuxNotificationDelegate>(m_notifications, hooks);
    }

    void page(Section section)
    {
        m_section = section;
        if (qEnvironmentVariableIsSet("VARNELLE_WALK_LOG"))
            std::fprintf(stderr, "walk: page %s\n", rawValue(section).data());
        for (const PageMode layer : {PageMode::simple, PageMode::advanced}) {
            m_layer = layer;
            if (!arrive() && layer == PageMode::advanced)
                break; // a page of one layer
            // A page that scans when it opens offers its controls once the scan is in.
            spinUntil([&] { return controls().size() > 1; }, 4000);
            for (const bool byKeyboard : {false, true}) {
                m_byKeyboard = byKeyboard;
                if (byKeyboard)
                    walkByKeyboard();
                else
                    walkByMouse();
            }
        }
    }

    int steps() const { return m_steps; }
    int switches() const { return m_switches; }

private:
    QString where() const
    {
        return QString::fromUtf8(rawValue(m_section).data(),
                                 static_cast<qsizetype>(rawValue(m_section).size())) +
               (m_layer == PageMode::advanced ? QStringLiteral("/advanced")
                                              : QStringLiteral("/simple")) +
               (m_byKeyboard ? QStringLiteral(" by keyboard") : QStringLiteral(" by mouse"));
    }

    QWidget* pageRoot() const
    {
        return m_root.pageScroller() ? m_root.pageScroller() : m_root.currentScreen();
    }

    // Goes to the page by its sidebar entry and to the layer by the page's own switch; false
    // when the page has no such layer.
    bool arrive()
    {
        closeEverything();
        if (m_root.selection() != m_section) {
            SidebarItem* item = m_root.sidebar().item(m_section);
            if (item && item->isVisible())
                QTest::mouseClick(item, Qt::LeftButton);
            else
                m_root.setSelection(m_section);
            settle();
        }
        EXPECT_EQ(m_root.selection(), m_section) << where().toStdString();
        QWidget* screen = m_root.currentScreen();
        if (!screen)
            return false;
        auto* toggle = screen->findChild<PageModeToggle*>();
        if (!toggle)
            return m_layer == PageMode::simple;
        if (toggle->mode() != m_layer)
            if (QAbstractButton* segment = toggle->segment(m_layer))
                QTest::mouseClick(segment, Qt::LeftButton);
        settle();
        return true;
    }

    bool isWalkable(QWidget* w) const
    {
        QWidget* screen = m_root.currentScreen();
        if (!screen || !w->isVisible() || !w->isEnabled() || w->window() != &m_root)
            return false;
        // The layer switch is the walk's own; the window's search lives outside pages.
        for (QWidget* p = w; p; p = p->parentWidget())
            if (qobject_cast<PageModeToggle*>(p))
                return false;
        return isInside(w, screen);
    }

    QString keyOf(QWidget* w) const
    {
        return describe(w) + QStringLiteral("@") + QString::number(m_layer == PageMode::advanced);
    }

    std::vector<QWidget*> controls() const
    {
        std::vector<QWidget*> out;
        QWidget* screen = m_root.currentScreen();
        if (!screen)
            return out;
        for (QWidget* w : screen->findChildren<QWidget*>()) {
            if (!isWalkable(w))
                continue;
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                qobject_cast<QAbstractItemView*>(w))
                out.push_back(w);
        }
        return out;
    }

    void walkByMouse()
    {
        std::set<QString> done;
        for (int guard = 0; guard < 80; ++guard) {
            if (!onPage())
                return;
            QWidget* next = nullptr;
            QString key;
            std::map<QString, int> seen;
            for (QWidget* w : controls()) {
                const QString k = keyOf(w) + QString::number(seen[keyOf(w)]++);
                if (!done.contains(k)) {
                    next = w;
                    key = k;
                    break;
                }
            }
            if (!next)
                return;
            done.insert(key);
            activate(next, key);
        }
    }

    void walkByKeyboard()
    {
        std::set<QString> done;
        QWidget* screen = m_root.currentScreen();
        if (!screen)
            return;
        m_root.activateWindow();
        // From the page's first control on, as a person tabbing through it.
        for (QWidget* w : controls()) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
        for (int guard = 0; guard < 60; ++guard) {
            if (!onPage())
                return;
            QWidget* focused = m_root.focusWidget();
            QTest::keyClick(focused ? focused : &m_root, Qt::Key_Tab);
            focused = m_root.focusWidget();
            if (!focused || !isWalkable(focused))
                continue;
            const QString key = keyOf(focused);
            if (done.contains(key))
                continue;
            done.insert(key);
            activate(focused, key);
        }
    }

    // The page and layer the walk is on, coming back to them when a step left.
    bool onPage()
    {
        if (m_root.selection() == m_section && openWindows(&m_root).empty())
            return true;
        return arrive();
    }

    void activate(QWidget* control, const QString& key)
    {
        ++m_steps;
        const std::string label = (where() + QStringLiteral(": ") + key).toStdString();
        SCOPED_TRACE(label);
        if (qEnvironmentVariableIsSet("VARNELLE_WALK_LOG"))
            std::fprintf(stderr, "walk: %s\n", label.c_str());
        const Section before = m_root.selection();
        QPointer<QWidget> page = pageRoot();

        // A control that runs a loop of its own (a modal exec()) would hold the walk: after a
        // while that is a failure, and the window is freed.
        bool held = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&held] {
            held = true;
            if (QWidget* modal = QApplication::activeModalWidget())
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        watchdog.start(4000);
        press(control);
        watchdog.stop();
        EXPECT_FALSE(held) << "a nested event loop held the window";
        settle();
        expectAnswers();
        expectNothingOutlivesItsPage();

        if (m_root.selection() != before) {
            EXPECT_TRUE(page.isNull() || !page->isVisible()) << "the page that was left stays";
            return;
        }
        const auto opened = openWindows(&m_root);
        if (opened.empty())
            return;
        // Something opened over the page: every other time it is answered with its own last
        // button (the one that acts) or its menu's entries; otherwise the window goes to
        // another page while it is open.
        if (m_opened++ % 2 == 1) {
            answer(opened);
            return;
        }
        const Way way = static_cast<Way>(m_switches++ % 3);
        if (qEnvironmentVariableIsSet("VARNELLE_WALK_LOG"))
            for (const auto& w : opened)
                std::fprintf(stderr, "walk:   opened %s, leaving by %s\n",
                             describe(w).toStdString().c_str(), name(way));
        leaveWhileOpen(way, opened);
    }

    void press(QWidget* control)
    {
        if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
            QAbstractItemModel* model = view->model();
            if (!model || model->rowCount() == 0)
                return;
            const QModelIndex first = model->index(0, 0);
            if (m_byKeyboard) {
                view->setCurrentIndex(first);
                QTest::keyClick(view, Qt::Key_Space);
                if (view)
                    QTest::keyClick(view, Qt::Key_Return);
            } else {
                const QRect r = view->visualRect(first);
                if (r.isValid())
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            }
            return;
        }
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
            qobject_cast<QTextEdit*>(control)) {
            QPointer<QWidget> edit(control);
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(edit, QStringLiteral("walk"));
            if (edit)
                QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        if (m_byKeyboard) {
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, Qt::Key_Space);
        } else {
            QTest::mouseClick(control, Qt::LeftButton);
        }
    }

    void leaveWhileOpen(Way way, const std::vector<QPointer<QWidget>>& opened)
    {
        SCOPED_TRACE(std::string("leaving by ") + name(way));
        const Section target = m_section == Section::tools ? Section::halvorn : Section::tools;
        const auto raw = rawValue(target);
        switch (way) {
        case Way::sidebar:
            // A sheet holds the window, so the click may well be refused: the window must
            // still answer, and if the page does change, its windows go.
            QTest::mouseClick(m_root.sidebar().item(target), Qt::LeftButton);
            break;
        case Way::openSectionAction:
            m_instance.ActivateAction(
                QStringLiteral("openSection"),
                {QVariant::fromValue(QDBusVariant(QString::fromUtf8(raw.data(), raw.size())))}, {});
            break;
        case Way::notification:
            emit m_notifications.activated(QStringLiteral("walk"),
                                           AppNotificationName::openSectionUserInfo(target));
            break;
        }
        settle();
        expectAnswers();
        expectNothingOutlivesItsPage();
        if (m_root.selection() != m_section) {
            for (const auto& w : opened)
                if (w && w->isVisible() && !isRootModal(w)) {
                    ADD_FAILURE() << describe(w).toStdString() << " outlived its page";
                    // Whatever it offers must not reach a page that is gone.
                    for (auto* b : w->findChildren<QAbstractButton*>())
                        if (b->isVisible() && b->isEnabled()) {
                            b->click();
                            settle();
                            break;
                        }
                }
        }
        closeEverything();
    }

    void answer(const std::vector<QPointer<QWidget>>& opened)
    {
        for (const auto& w : opened) {
            if (!w || !w->isVisible() || isRootModal(w))
                continue; // the window's own sheets (the disk speed test) are left unanswered
            if (auto* menu = qobject_cast<QMenu*>(w.data())) {
                const auto actions = menu->actions();
                for (int i = 0; i < actions.size(); ++i) {
                    if (i > 0)
                        break; // a menu entry closes its menu; the next one needs it again
                    if (actions[i]->isEnabled() && !actions[i]->isSeparator()) {
                        if (qEnvironmentVariableIsSet("VARNELLE_WALK_LOG"))
                            std::fprintf(stderr, "walk:   menu entry %s\n",
                                         actions[i]->text().toStdString().c_str());
                        actions[i]->trigger();
                    }
                }
                if (menu)
                    menu->close();
            } else {
                QAbstractButton* last = nullptr;
                for (auto* b : w->findChildren<QAbstractButton*>())
                    if (b->isVisible() && b->isEnabled() && b->window() == w)
                        last = b;
                if (last) {
                    if (qEnvironmentVariableIsSet("VARNELLE_WALK_LOG"))
                        std::fprintf(stderr, "walk:   answered %s\n",
                                     describe(last).toStdString().c_str());
                    QTest::mouseClick(last, Qt::LeftButton);
                }
            }
            settle();
            expectAnswers();
            expectNothingOutlivesItsPage();
        }
        // A confirmation the answer raised is left unanswered: destructive steps go no
        // further than the home and the test's own processes anyway.
        closeEverything();
    }

    bool isRootModal(const QWidget* w) const
    {
        const QWidget* content = m_root.modalContent();
        return content && isInside(content, w);
    }

    // Every window over the main one belongs to the page shown or is the window's own sheet.
    void expectNothingOutlivesItsPage()
    {
        QWidget* page = pageRoot();
        for (const auto& w : openWindows(&m_root)) {
            if (!w || isRootModal(w))
                continue;
            if (auto* menu = qobject_cast<QMenu*>(w.data()); menu && !page)
                continue;
            bool owned = page && isInside(w, page);
            // The sidebar's account menu and questions belong to the window.
            owned = owned || isInside(w, &m_root.sidebar());
            EXPECT_TRUE(owned) << describe(w).toStdString()
                               << " is open, but no page shown owns it";
        }
    }

    void expectAnswers()
    {
        bool answered = false;
        QTimer::singleShot(0, &m_root, [&answered] { answered = true; });
        EXPECT_TRUE(spinUntil([&] { return answered; }, 5000)) << "the window stopped answering";
        EXPECT_TRUE(m_root.isVisible());
    }

    void closeEverything()
    {
        for (int round = 0; round < 4; ++round) {
            const auto opened = openWindows(&m_root);
            if (opened.empty())
                return;
            for (const auto& w : opened) {
                if (!w)
                    continue;
                if (isRootModal(w)) {
                    m_root.setModal(std::nullopt);
                } else if (auto* dialog = qobject_cast<QDialog*>(w.data())) {
                    dialog->done(QDialog::Rejected);
                } else {
                    w->close();
                }
            }
            settle(2);
        }
    }

    RootView& m_root;
    SingleInstance m_instance{QDBusConnection(QStringLiteral("varnelle-test-no-bus"))};
    platform::DesktopNotifications m_notifications{
        QDBusConnection(QStringLiteral("varnelle-test-no-bus"))};
    std::unique_ptr<LinuxNotificationDelegate> m_delegate;
    Section m_section = Section::halvorn;
    PageMode m_layer = PageMode::simple;
    bool m_byKeyboard = false;
    int m_steps = 0;
    int m_switches = 0;
    int m_opened = 0;
};

// Every visible, enabled control of every page of the real window, in both layers, by mouse
// and by keyboard; while anything a step opened is still open, the window goes to another page
// by the sidebar, by the openSection action or by a notification's default action. After every
// step the window answers and nothing a page opened outlives it. Process control reaches only
// the processes this test starts; everything else happens in the generated home.
TEST(WindowWalk, EveryControlOfEveryPageKeepsTheWindowAnswering)
{
    // Nothing here may reach the person's session: no bus, no browser, no file manager.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnelle-walk-bus");
    UrlCatcher urls;
    for (const char* scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "open");

    RealWindow window;
    // Processes of the test's own for the process and network pages to list and stop.
    TestChild sleeper("sleep", TestChild::Options(std::nullopt, false, "walk-sleeper"));
    TestChild stubborn("sleep", TestChild::Options(std::nullopt, true, "walk-stubborn"));
    TestChild receiver("tcp-listen:100000000");
    const std::string port = receiver.readLine();
    TestChild sender("tcp-send:" + port + ":4096");
    for (const TestChild* child : {&sleeper, &stubborn, &receiver, &sender})
        window.engine->own(child->pid());
    sleeper.waitReady();
    stubborn.waitReady();
    ASSERT_EQ(sender.readLine(), "done");

    Walk walk(window);
    for (const Section section :
         {Section::halvorn, Section::cleanup, Section::protection, Section::performance,
          Section::network, Section::applications, Section::clutter, Section::duskmap,
          Section::cloudCleanup, Section::tools, Section::activity, Section::aiChat}) {
        SidebarItem* item = window.root->sidebar().item(section);
        if (!item || !item->isVisible())
            continue;
        walk.page(section);
        // A run a step started ends before the next page, so the walk stays quick.
        window.root->env().scanRun().stop();
        spinUntil([&] { return !window.root->env().scanRun().isBusy(); }, 20000);
    }
    EXPECT_GT(walk.steps(), 100);
    EXPECT_GT(walk.switches(), 3);
    EXPECT_EQ(window.engine->refusals(), std::vector<std::string>{})
        << "a process the test did not start was aimed at";
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace

#include "EveryControlWalkTest.moc"
