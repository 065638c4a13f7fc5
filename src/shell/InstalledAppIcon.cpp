#include "shell/InstalledAppIcon.h"

#include "platform/DesktopEntryIcon.h"

#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QWidget>

namespace varnelle {

namespace {

QIcon genericIcon()
{
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

QIcon lookUp(const std::string& path)
{
    const auto name = platform::desktopEntryIconName(path);
    if (!name)
        return {};
    const QString icon = QString::fromStdString(*name);
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
    return QIcon::hasThemeIcon(icon) ? QIcon::fromTheme(icon) : QIcon();
}

// The icons a window has read, by entry path: a child of the window, so the icons go with it
// (and before the application that draws them).
class WindowIcons : public QObject {
public:
    static constexpr const char* name = "varnelle-installed-app-icons";

    static WindowIcons& of(QWidget* window)
    {
        if (auto* icons = dynamic_cast<WindowIcons*>(
                window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
            return *icons;
        return *new WindowIcons(window);
    }

    QHash<QString, QIcon> cache;

private:
    explicit WindowIcons(QObject* window) : QObject(window) { setObjectName(name); }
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
        return lookUp(path);
    // Rows are painted again on every scroll; the entry is read once per path. One cache serves
    // the process list's apps and the Applications page's every installed app, which on a
    // desktop with Flatpaks runs to several hundred: a bound of a few hundred would be emptied
    // on each pass down that list and read every entry again while painting, so the bound
    // lies well above any installation's count and only stops unbounded growth.
    constexpr qsizetype cacheLimit = 2000;
    QHash<QString, QIcon>& cache = WindowIcons::of(shownIn->window()).cache;
    const QString key = QString::fromStdString(path);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QIcon icon = lookUp(path);
    if (cache.size() > cacheLimit)
        cache.clear();
    cache.insert(key, icon);
    return icon;
}

QIcon desktopEntryIconWhileInstalled(const std::string& path, const QWidget* shownIn)
{
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return {};
    return desktopEntryIcon(path, shownIn);
}

} // namespace varnelle
