#include "shell/InstalledAppIcon.h"

#include "core/base/WorkerPool.h"
#include "platform/DesktopEntryIcon.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace varnelle {

namespace {

QIcon genericIcon()
{
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

// Where icon themes live and which to look in, as the application's icon loader has them:
// read on the main thread, handed to the workers that look.
struct IconThemes {
    QStringList searchPaths;
    QStringList themes;
    QStringList fallbackPaths;

    static IconThemes current()
    {
        IconThemes t;
        t.searchPaths = QIcon::themeSearchPaths();
        for (const QString& theme :
             {QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("hicolor")})
            if (!theme.isEmpty() && !t.themes.contains(theme))
                t.themes << theme;
        t.fallbackPaths = QIcon::fallbackSearchPaths();
        t.fallbackPaths << QStringLiteral("/usr/share/pixmaps");
        return t;
    }
};

// How large a theme's folder draws its icons ("48x48/apps", "apps/48", "scalable/apps"), from
// the file's path inside the theme, for picking the sharpest of an icon's copies.
int drawnSize(const QString& inTheme)
{
    int best = 0;
    for (const QString& part : inTheme.split(QLatin1Char('/'))) {
        if (part == QLatin1String("scalable"))
            return 4096;
        bool ok = false;
        const int size =
            part.section(QLatin1Char('x'), 0, 0).section(QLatin1Char('@'), 0, 0).toInt(&ok);
        if (ok)
            best = std::max(best, size);
    }
    return best;
}

// The file of the theme icon `name`: the sharpest copy in the first theme that has one, then
// the loose pictures folders.
QString themeIconFile(const QString& name, const IconThemes& themes)
{
    const QStringList files{name + QStringLiteral(".svg"), name + QStringLiteral(".png"),
                            name + QStringLiteral(".xpm")};
    for (const QString& theme : themes.themes)
        for (const QString& base : themes.searchPaths) {
            QString best;
            int bestSize = -1;
            const QString folder = base + QLatin1Char('/') + theme;
            QDirIterator it(folder, files, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (it.hasNext()) {
                const QString file = it.next();
                if (const int size = drawnSize(file.mid(folder.size())); size > bestSize) {
                    best = file;
                    bestSize = size;
                }
            }
            if (!best.isEmpty())
                return best;
        }
    for (const QString& base : themes.fallbackPaths)
        for (const QString& file : files)
            if (QFileInfo(base + QLatin1Char('/') + file).isFile())
                return base + QLatin1Char('/') + file;
    return {};
}

// Reads a picture file as data, no larger than a row or a card ever draws it.
QImage readPicture(const QString& file)
{
    constexpr int largest = 128;
    QImageReader reader(file);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > largest || size.height() > largest))
        reader.setScaledSize(size.scaled(largest, largest, Qt::KeepAspectRatio));
    else if (!size.isValid())
        reader.setScaledSize(QSize(largest, largest)); // a drawing without a size of its own
    return reader.read();
}

// The entry's picture; a worker's work (nothing here touches the application's icon loader).
QImage readEntryPicture(const std::string& path, const IconThemes& themes)
{
    const auto name = platform::desktopEntryIconName(path);
    if (!name)
        return {};
    const QString icon = QString::fromStdString(*name);
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo(icon).isFile() ? readPicture(icon) : QImage();
    const QString file = themeIconFile(icon, themes);
    return file.isEmpty() ? QImage() : readPicture(file);
}

QIcon iconOf(const QImage& picture)
{
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

// What asked to hear of arrivals: a child of the object that asked, so it goes with it.
class ArrivalListener : public QObject {
    Q_OBJECT
public:
    explicit ArrivalListener(QObject* receiver) : QObject(receiver) {}

signals:
    void arrived();
};

// The icons a window has read, by entry path, and their arrivals: a child of the window, so the
// icons go with it (and before the application that draws them), and what comes for one window
// is told to that window's listeners alone.
class WindowIcons : public QObject {
public:
    static constexpr const char* name = "varnelle-installed-app-icons";

    static WindowIcons& of(const QWidget* shownIn)
    {
        QWidget* window = shownIn->window();
        if (auto* icons = dynamic_cast<WindowIcons*>(
                window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
            return *icons;
        return *new WindowIcons(window);
    }

    void setLookup(AppIconLookup lookup) { m_lookup = std::move(lookup); }

    // Tells everything in the window that drew a stand-in that icons came, once per turn of the
    // event loop however many came in it. The listeners are found when told, not when they
    // asked, so a widget built apart and then put in the window hears its window's arrivals.
    void noteArrival()
    {
        if (m_arrivalNoted)
            return;
        m_arrivalNoted = true;
        QTimer::singleShot(0, this, [this] {
            m_arrivalNoted = false;
            auto* window = static_cast<QWidget*>(parent())->window();
            QList<QPointer<ArrivalListener>> listeners;
            for (auto* listener : window->findChildren<ArrivalListener*>())
                listeners.append(listener);
            for (const auto& listener : listeners)
                if (listener)
                    emit listener->arrived();
        });
    }

    // The icon as far as it is known; the first ask starts the one read.
    QIcon icon(const QString& path)
    {
        if (auto it = m_entries.constFind(path); it != m_entries.constEnd())
            return it->icon;
        // Rows are painted again on every scroll; the entry is read once per path. One cache
        // serves the process list's apps and the Applications page's every installed app,
        // which on a desktop with Flatpaks runs to several hundred: a bound of a few hundred
        // would be emptied on each pass down that list and read every entry again, so the
        // bound lies well above any installation's count and only stops unbounded growth.
        constexpr qsizetype limit = 2000;
        if (m_entries.size() > limit)
            m_entries.clear();
        m_entries.insert(path, Entry{});
        read(path);
        return {};
    }

    // Whether the entry was there when last looked at; looks again, one look at a time. A look
    // already under way may have begun before the entry went, so an ask meanwhile is answered
    // by one more look once it ends.
    bool installed(const QString& path)
    {
        Entry& entry = m_entries[path];
        if (entry.looking) {
            entry.lookAgain = true;
        } else {
            entry.looking = true;
            look(path);
        }
        return entry.installed;
    }

private:
    struct Entry {
        QIcon icon;
        bool installed = true;
        bool looking = false;
        bool lookAgain = false;
    };

    explicit WindowIcons(QWidget* window) : QObject(window)
    {
        setObjectName(name);
        m_lookup = [themes = IconThemes::current()](const std::string& path) {
            return readEntryPicture(path, themes);
        };
    }

    // Runs `work` on a worker and `then` with its result back here, unless the window went.
    template <typename Work, typename Then> void offThread(Work work, Then then)
    {
        const QPointer<WindowIcons> self(this);
        workerPool().start([self, work = std::move(work), then = std::move(then)] {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, then, result = std::move(result)] {
                    if (self)
                        then(*self, result);
                },
                Qt::QueuedConnection);
        });
    }

    void read(const QString& path)
    {
        offThread([lookup = m_lookup, file = path.toStdString()] { return lookup(file); },
                  [path](WindowIcons& icons, const QImage& picture) {
                      if (auto it = icons.m_entries.find(path); it != icons.m_entries.end()) {
                          it->icon = iconOf(picture);
                          if (!it->icon.isNull())
                              icons.noteArrival();
                      }
                  });
    }

    void look(const QString& path)
    {
        offThread([path] { return QFileInfo::exists(path); },
                  [path](WindowIcons& icons, bool there) {
                      auto it = icons.m_entries.find(path);
                      if (it == icons.m_entries.end())
                          return;
                      it->looking = false;
                      if (it->lookAgain) {
                          it->lookAgain = false;
                          it->looking = true;
                          icons.look(path);
                      }
                      if (it->installed == there)
                          return;
                      it->installed = there;
                      icons.noteArrival();
                  });
    }

    AppIconLookup m_lookup;
    QHash<QString, Entry> m_entries;
    bool m_arrivalNoted = false;
};

} // namespace

QIcon installedAppIcon(const std::string& path, const QWidget* shownIn)
{
    QIcon icon = desktopEntryIcon(path, shownIn);
    return icon.isNull() ? genericIcon() : icon;
}

QIcon desktopEntryIcon(const std::string& path, const QWidget* shownIn)
{
    if (!shownIn)
        return iconOf(readEntryPicture(path, IconThemes::current()));
    return WindowIcons::of(shownIn).icon(QString::fromStdString(path));
}

QIcon desktopEntryIconWhileInstalled(const std::string& path, const QWidget* shownIn)
{
    if (!shownIn)
        return QFileInfo::exists(QString::fromStdString(path)) ? desktopEntryIcon(path, nullptr)
                                                               : QIcon();
    WindowIcons& icons = WindowIcons::of(shownIn);
    const QString key = QString::fromStdString(path);
    const QIcon icon = icons.icon(key);
    return icons.installed(key) ? icon : QIcon();
}

QMetaObject::Connection onAppIconsArrived(QObject* receiver, std::function<void()> arrived)
{
    return QObject::connect(new ArrivalListener(receiver), &ArrivalListener::arrived, receiver,
                            [arrived = std::move(arrived)] { arrived(); });
}

void setAppIconLookup(const QWidget* shownIn, AppIconLookup lookup)
{
    WindowIcons::of(shownIn).setLookup(std::move(lookup));
}

} // namespace varnelle

#include "InstalledAppIcon.moc"
