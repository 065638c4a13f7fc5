#include "ui/accessibility/ReaderAnnouncement.h"

#include "ui/accessibility/AccessibleElement.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace varnelle {

void ReaderNewsQueue::add(const QString& words, ReaderNews news)
{
    const QString t = words.trimmed();
    if (t.isEmpty())
        return;
    if (news == ReaderNews::outcome) {
        m_outcome = t;
        m_progress.reset();
        return;
    }
    if (!m_outcome)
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
    return m_lastSaid ? *m_lastSaid + progressGap : std::numeric_limits<std::int64_t>::min();
}

namespace {

const char* const kRegionName = "readerLiveRegion";

class LiveRegion : public QWidget, public AccessibleSource {
public:
    explicit LiveRegion(QWidget* window) : QWidget(window)
    {
        installAccessibleElements();
        setObjectName(QString::fromLatin1(kRegionName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        m_clock.start();
        m_due.setSingleShot(true);
        connect(&m_due, &QTimer::timeout, this, &LiveRegion::speak);
    }

    void add(const QString& words, ReaderNews news)
    {
        m_queue.add(words, news);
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

    AccessibleInfo accessibleInfo() const override
    {
        AccessibleInfo info;
        info.role = QAccessible::Notification;
        info.name = m_words;
        info.hidden = m_words.isEmpty();
        return info;
    }

private:
    void speak()
    {
        const std::optional<QString> words = m_queue.take(m_clock.elapsed());
        scheduleDue();
        QWidget* win = window();
        if (!words || !win || !win->isVisible())
            return;
        // The same news told again within moments (two parts of the window telling one end,
        // their turns split apart on a busy machine) is heard once.
        const std::int64_t now = m_clock.elapsed();
        if (*words == m_words && m_saidAt && now - *m_saidAt < ReaderNewsQueue::progressGap)
            return;
        m_words = *words;
        m_saidAt = now;
        // A reader keeps the names it read: the new one goes first, then the showing that
        // makes it speak them.
        notifyAccessibleChange(this, QAccessible::NameChanged);
        if (isVisible()) {
            sendAccessibleChange(this, QAccessible::ObjectShow);
            return;
        }
        // Shown for the first time with its words in: Qt tells a reader it shows.
        raise();
        show();
        reportAccessibleEvent(this, QAccessible::ObjectShow);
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

    QElapsedTimer m_clock;
    std::optional<std::int64_t> m_saidAt;
    QTimer m_due;
    ReaderNewsQueue m_queue;
    QString m_words;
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
    auto* region =
        win->findChild<LiveRegion*>(QString::fromLatin1(kRegionName), Qt::FindDirectChildrenOnly);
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
    return regionOf(anywhere, false);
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
