#include "ui/accessibility/ReaderAnnouncement.h"

#include "ui/accessibility/AccessibleElement.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace varnelle {

void ReaderNewsQueue::add(const QString& words, ReaderNews news, std::int64_t now)
{
    const QString t = words.trimmed();
    if (t.isEmpty())
        return;
    if (news == ReaderNews::outcome) {
        m_outcome = t;
        m_progress.reset();
        return;
    }
    if (m_outcome)
        return;
    if (!m_progress)
        m_progressSince = now;
    m_progress = t;
}

std::optional<QString> ReaderNewsQueue::take(std::int64_t now)
{
    const auto due = dueAt();
    if (!due || now < *due)
        return std::nullopt;
    std::optional<QString> words = std::exchange(m_outcome, std::nullopt);
    if (!words)
        words = std::exchange(m_progress, std::nullopt);
    m_lastSaid = now;
    return words;
}

std::optional<std::int64_t> ReaderNewsQueue::dueAt() const
{
    if (m_outcome)
        return std::numeric_limits<std::int64_t>::min();
    if (!m_progress)
        return std::nullopt;
    return (m_lastSaid ? *m_lastSaid : m_progressSince) + progressGap;
}

namespace {

const char* const kRegionName = "readerLiveRegion";

// One announcement: a notification drawn nowhere, which takes no clicks and no focus, made
// with its words in it and shown once. A reader meets it as a new element when it shows, so
// it reads these words and no words it kept from before: nothing is renamed, and the showing
// is the one event that tells the announcement.
class Announcement : public QWidget, public AccessibleSource {
public:
    Announcement(QWidget* region, QString words) : QWidget(region), m_words(std::move(words))
    {
        installAccessibleElements();
        setObjectName(QStringLiteral("readerAnnouncement"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }

    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.role = QAccessible::Notification;
        info.name = m_words;
        return info;
    }

private:
    QString m_words;
};

// The window's one live region: an empty element drawn nowhere, which takes no clicks and no
// focus, whose announcements are its children, so everything the window tells a reader comes
// from one place.
class LiveRegion : public QWidget {
public:
    // An announcement replaced by a newer one stays (hidden) this long before it goes, so a
    // reader that comes to its showing late still finds it and its words.
    static constexpr std::int64_t keepReplaced = 60'000;

    explicit LiveRegion(QWidget* window) : QWidget(window)
    {
        setObjectName(QString::fromLatin1(kRegionName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        // There before its first words, so that only they show when they come.
        raise();
        show();
        m_clock.start();
        m_due.setSingleShot(true);
        connect(&m_due, &QTimer::timeout, this, &LiveRegion::speak);
    }

    void add(const QString& words, ReaderNews news)
    {
        m_queue.add(words, news, m_clock.elapsed());
        // Said when the turn ends, so that of the words a turn announces only the newest are.
        if (m_turnPending)
            return;
        m_turnPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_turnPending = false;
                speak();
            },
            Qt::QueuedConnection);
    }

    QWidget* current() const { return m_current; }

private:
    void speak()
    {
        const std::optional<QString> words = m_queue.take(m_clock.elapsed());
        scheduleDue();
        if (!words || !window()->isVisible())
            return;
        // The same news told again within moments (two parts of the window telling one end,
        // their turns split apart on a busy machine) is heard once.
        const std::int64_t now = m_clock.elapsed();
        if (*words == m_words && m_saidAt && now - *m_saidAt < ReaderNewsQueue::progressGap)
            return;
        m_words = *words;
        m_saidAt = now;
        retire(now);
        auto* said = new Announcement(this, *words);
        m_current = said;
        raise();
        // Qt tells a listening reader that it shows; the observer hears of it here.
        said->show();
        reportAccessibleEvent(said, QAccessible::ObjectShow);
    }

    // The announcement shown so far is hidden (a reader does not speak a notification that
    // hides); those replaced long enough ago go.
    void retire(std::int64_t now)
    {
        std::erase_if(m_replaced, [now](const Replaced& r) {
            if (r.widget && now - r.at < keepReplaced)
                return false;
            if (r.widget)
                r.widget->deleteLater();
            return true;
        });
        if (!m_current)
            return;
        m_current->hide();
        m_replaced.push_back({m_current, now});
    }

    void scheduleDue()
    {
        const auto due = m_queue.dueAt();
        if (!due) {
            m_due.stop();
            return;
        }
        const std::int64_t now = m_clock.elapsed();
        const std::int64_t wait = *due <= now ? 0 : *due - now;
        m_due.start(static_cast<int>(std::min<std::int64_t>(wait, ReaderNewsQueue::progressGap)));
    }

    struct Replaced {
        QPointer<QWidget> widget;
        std::int64_t at = 0;
    };

    QElapsedTimer m_clock;
    std::optional<std::int64_t> m_saidAt;
    QTimer m_due;
    ReaderNewsQueue m_queue;
    QString m_words;
    QPointer<QWidget> m_current;
    std::vector<Replaced> m_replaced;
    bool m_turnPending = false;
};

LiveRegion* regionOf(QWidget* anywhere, bool make)
{
    QWidget* win = anywhere ? anywhere->window() : nullptr;
    // A reader speaks a notification with the dialog around it, every word the dialog shows
    // before the news: a dialog's news is told by the window it opened over.
    while (qobject_cast<QDialog*>(win) && win->parentWidget())
        win = win->parentWidget()->window();
    if (!win)
        return nullptr;
    // The name is the region's alone.
    auto* region = static_cast<LiveRegion*>(
        win->findChild<QObject*>(QString::fromLatin1(kRegionName), Qt::FindDirectChildrenOnly));
    if (!region && make)
        region = new LiveRegion(win);
    return region;
}

} // namespace

void announceToReader(QWidget* anywhere, const QString& text, ReaderNews news)
{
    if (text.trimmed().isEmpty())
        return;
    if (LiveRegion* region = regionOf(anywhere, true))
        region->add(text, news);
}

QWidget* readerLiveRegion(QWidget* anywhere)
{
    const LiveRegion* region = regionOf(anywhere, false);
    return region ? region->current() : nullptr;
}

ReaderStatusLine::ReaderStatusLine(QWidget* line) : m_line(line) {}

void ReaderStatusLine::wordsChanged(const QString& words)
{
    m_words = words;
    speakLater();
}

void ReaderStatusLine::shown(const QString& words)
{
    m_words = words;
    m_spoken.clear();
    speakLater();
}

void ReaderStatusLine::speakLater()
{
    // Read when the turn ends: a line is often shown and given its words in two steps, and
    // only what it shows then is news.
    if (m_pending || !m_line)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        m_line,
        [this] {
            m_pending = false;
            if (!m_line || !m_line->isVisible() || m_words.isEmpty() || m_words == m_spoken)
                return;
            m_spoken = m_words;
            announceToReader(m_line, m_words, m_news);
        },
        Qt::QueuedConnection);
}

} // namespace varnelle
