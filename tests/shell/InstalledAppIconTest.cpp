#include "shell/InstalledAppIcon.h"

#include "common/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

// A lookup that keeps who asked for what, and on which thread.
struct CountingLookup {
    std::mutex lock;
    std::map<std::string, int> asked;
    std::vector<QThread*> threads;

    AppIconLookup lookup()
    {
        return [this](const std::string& path) {
            {
                const std::lock_guard hold(lock);
                ++asked[path];
                threads.push_back(QThread::currentThread());
            }
            if (path.find("painted") == std::string::npos)
                return QImage();
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            return picture;
        };
    }

    int count(const std::string& path)
    {
        const std::lock_guard hold(lock);
        return asked[path];
    }
};

// Refreshes ask for every row's icon again and again: each app is looked up once, on a worker,
// and its row has a stand-in until the icon arrives, then the icon.
TEST(InstalledAppIcon, LooksEachAppUpOnceOffTheInterfaceThread)
{
    QWidget window;
    CountingLookup counting;
    setAppIconLookup(&window, counting.lookup());
    QWidget row(&window);
    int arrivals = 0;
    onAppIconsArrived(&row, [&arrivals] { ++arrivals; });

    const std::string painted = "/apps/painted.desktop";
    const std::string plain = "/apps/plain.desktop";
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_TRUE(desktopEntryIcon(painted, &row).isNull()) << "a stand-in while it is read";
        (void)desktopEntryIcon(plain, &row);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktopEntryIcon(painted, &row).isNull(); }));
    EXPECT_EQ(desktopEntryIcon(painted, &row).pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals > 0; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting.count(plain) == 1; }));
    for (int refresh = 0; refresh < 3; ++refresh) {
        EXPECT_FALSE(desktopEntryIcon(painted, &row).isNull());
        EXPECT_TRUE(desktopEntryIcon(plain, &row).isNull()) << "none found: the caller's symbol";
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counting.count(painted), 1);
    EXPECT_EQ(counting.count(plain), 1);
    const std::lock_guard hold(counting.lock);
    ASSERT_EQ(counting.threads.size(), 2u);
    for (QThread* thread : counting.threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

// The reader behind the window's cache: the entry's Icon= names a file, or an icon of the
// theme, whose sharpest copy is read as data; an entry removed since gives no icon.
TEST(InstalledAppIcon, ReadsTheEntrysFileOrThemeIconAndNoticesARemovedEntry)
{
    test::TempHome th;
    const fs::path icons = th.home() / "icons";
    const auto picture = [](const fs::path& file, Qt::GlobalColor colour, int size) {
        fs::create_directories(file.parent_path());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    };
    picture(icons / "Plain/16x16/apps/org.example.Tool.png", Qt::blue, 16);
    picture(icons / "Plain/48x48/apps/org.example.Tool.png", Qt::red, 48);
    picture(th.home() / "loose/editor.png", Qt::green, 32);
    const auto entry = [&](const std::string& name, const std::string& icon) {
        const fs::path file = th.home() / (name + ".desktop");
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name
                            << "\nIcon=" << icon << "\n";
        return file.string();
    };
    const std::string themed = entry("tool", "org.example.Tool");
    const std::string loose = entry("editor", (th.home() / "loose/editor.png").string());

    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(icons.string())});
    QIcon::setThemeName(QStringLiteral("Plain"));
    QWidget window;
    const auto colourOf = [&](const std::string& path) {
        QColor colour;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QIcon icon = desktopEntryIconWhileInstalled(path, &window);
            if (!icon.isNull())
                colour = icon.pixmap(16, 16).toImage().pixelColor(8, 8);
            return !icon.isNull();
        })) << path;
        return colour;
    };
    EXPECT_EQ(colourOf(themed), QColor(Qt::red)) << "the sharpest copy";
    EXPECT_EQ(colourOf(loose), QColor(Qt::green));
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);

    fs::remove(loose);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return desktopEntryIconWhileInstalled(loose, &window).isNull();
    })) << "an uninstalled app gets its symbol";
    EXPECT_FALSE(desktopEntryIcon(loose, &window).isNull()) << "the icon itself is kept";
}

// Each window reads its icons and tells their arrival to what it holds, never to another
// window: a row hears its own window's arrivals, also when it was built apart and put in the
// window afterwards, and nothing of either is left with the application once they close, nor
// when a window closes while one of its reads is still under way.
TEST(InstalledAppIcon, EachWindowHearsItsOwnArrivalsAndLeavesNothingBehind)
{
    const auto leftWithApplication = [] { return QCoreApplication::instance()->children().size(); };
    const auto before = leftWithApplication();
    {
        CountingLookup counting;
        QWidget first;
        QWidget second;
        setAppIconLookup(&first, counting.lookup());
        setAppIconLookup(&second, counting.lookup());
        QWidget firstRow(&first);
        // Built apart, then put in the window: it hears the window it is in when icons come.
        auto* apart = new QWidget;
        QWidget* secondRow = new QWidget(apart);
        int heardFirst = 0;
        int heardSecond = 0;
        onAppIconsArrived(&firstRow, [&heardFirst] { ++heardFirst; });
        onAppIconsArrived(secondRow, [&heardSecond] { ++heardSecond; });
        apart->setParent(&second);

        EXPECT_TRUE(desktopEntryIcon("/apps/painted-first.desktop", &firstRow).isNull());
        ASSERT_TRUE(QTest::qWaitFor([&] { return heardFirst > 0; }));
        EXPECT_EQ(heardSecond, 0) << "the other window read nothing";

        EXPECT_TRUE(desktopEntryIcon("/apps/painted-second.desktop", secondRow).isNull());
        ASSERT_TRUE(QTest::qWaitFor([&] { return heardSecond > 0; }));
        EXPECT_EQ(heardFirst, 1) << "the first window read nothing more";
        EXPECT_FALSE(desktopEntryIcon("/apps/painted-second.desktop", secondRow).isNull());
        EXPECT_EQ(counting.count("/apps/painted-first.desktop"), 1);
        EXPECT_EQ(counting.count("/apps/painted-second.desktop"), 1);
    }
    {
        // A window that closes while its read is under way: the read ends and finds no one.
        auto release = std::make_shared<std::latch>(1);
        auto ended = std::make_shared<std::latch>(1);
        auto closing = std::make_unique<QWidget>();
        setAppIconLookup(closing.get(), [release, ended](const std::string&) {
            release->wait();
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            ended->count_down();
            return picture;
        });
        int heard = 0;
        onAppIconsArrived(closing.get(), [&heard] { ++heard; });
        EXPECT_TRUE(desktopEntryIcon("/apps/painted.desktop", closing.get()).isNull());
        closing.reset();
        release->count_down();
        ended->wait();
        QCoreApplication::processEvents();
        EXPECT_EQ(heard, 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(leftWithApplication(), before);
}

} // namespace
} // namespace varnelle
