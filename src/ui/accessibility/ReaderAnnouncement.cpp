#include "ui/accessibility/ReaderAnnouncement.h"

#include "ui/accessibility/AccessibleElement.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace varnelle {

namespace {

const char* const kRegionName = "readerLiveRegion";

// Ends a sentence that has no closing mark, so two announcements read as two sentences. Words
// that end on a mark already (a colon leading into what follows included) keep it alone.
QString closed(const QString& words)
{
    const QString t = words.trimmed();
    static const QString marks = QStringLiteral(".!?:;\u2026");
    if (t.isEmpty() || marks.contains(t.back()))
        return t;
    return t + QLatin1Char('.');
}

class LiveRegion : public QWidget, public AccessibleSource {
public:
    explicit LiveRegion(QWidget* window) : QWidget(window)
    {
        installAccessibleElements();
        setObjectName(QString::fromLatin1(kRegionName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }

    void add(const QString& words)
    {
        const QString t = words.trimmed();
        if (t.isEmpty() || m_pending.contains(t))
            return;
        m_pending.append(t);
        if (m_pending.size() == 1)
            QMetaObject::invokeMethod(this, &LiveRegion::speak, Qt::QueuedConnection);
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
        const QStringList fresh = m_pending;
        m_pending.clear();
        QWidget* win = window();
        if (fresh.isEmpty() || !win || !win->isVisible())
            return;
        // A reader reads the words when it comes to the event, which may be after newer words
        // replaced them: what was said a moment ago stays in, so nothing is lost to a reader
        // that runs behind.
        const qint64 now = m_clock.isValid() ? m_clock.elapsed() : (m_clock.start(), 0);
        std::erase_if(m_recent, [&](const Said& said) {
            return now - said.at > kRecentMs || fresh.contains(said.words);
        });
        for (const QString& words : fresh)
            m_recent.push_back({now, words});
        QStringList sentences;
        for (const Said& said : m_recent)
            sentences.append(m_recent.size() > 1 ? closed(said.words) : said.words);
        m_words = sentences.join(QLatin1Char(' '));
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

    struct Said {
        qint64 at;
        QString words;
    };
    static constexpr qint64 kRecentMs = 1000;
    QElapsedTimer m_clock;
    std::vector<Said> m_recent;
    QStringList m_pending;
    QString m_words;
};

LiveRegion* regionOf(QWidget* anywhere, bool make)
{
    QWidget* win = anywhere ? anywhere->window() : nullptr;
    if (!win)
        return nullptr;
    auto* region =
        win->findChild<LiveRegion*>(QString::fromLatin1(kRegionName), Qt::FindDirectChildrenOnly);
    if (!region && make)
        region = new LiveRegion(win);
    return region;
}

} // namespace

void announceToReader(QWidget* anywhere, const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    if (LiveRegion* region = regionOf(anywhere, true))
        region->add(text);
}

QWidget* readerLiveRegion(QWidget* anywhere)
{
    return regionOf(anywhere, false);
}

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
            announceToReader(m_line, m_words);
        },
        Qt::QueuedConnection);
}

} // namespace varnelle
