#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace varnelle {

// What words tell a reader. An outcome (a page shown, work started or ended, what a choice
// did) is news to say at once. Progress (how far work has come) is said at a pace a person can
// follow: only once a few seconds have passed since the last words said, and never once an
// outcome came after it.
enum class ReaderNews { outcome, progress };

// The order and pace of one window's announcements, by a clock passed in (milliseconds, any
// origin). Words waiting to be said are replaced by newer words: an outcome replaces whatever
// waits, progress replaces waiting progress, and progress that comes while an outcome waits is
// dropped (the outcome is newer news than any figure before it). Progress is said a gap after
// the last words said, or, where none were said yet, a gap after it first waited: a figure is
// never the first thing heard of the work it measures.
class ReaderNewsQueue {
public:
    // A person is promised at least five seconds between the words before a figure and the
    // figure; a reader busy with other events may speak the first of the two up to a second
    // late, so the window waits six.
    static constexpr std::int64_t progressGap = 6000;

    void add(const QString& words, ReaderNews news, std::int64_t now);
    // The words to say at `now`, if any are due; they are then said and no longer wait.
    std::optional<QString> take(std::int64_t now);
    // When the waiting words fall due: at once for an outcome, a gap after the last words
    // said for progress; none when nothing waits.
    std::optional<std::int64_t> dueAt() const;

private:
    std::optional<QString> m_outcome;
    std::optional<QString> m_progress;
    std::int64_t m_progressSince = 0;
    std::optional<std::int64_t> m_lastSaid;
};

// Tells a listening screen reader what just happened, wherever the keyboard is. Each window
// has one live region, which paces what the window says. When words fall due (the turn they
// were announced in has ended, or progress has waited out its gap) the region shows them as a
// new notification drawn nowhere, which takes no clicks and no focus, and hides the one before:
// the reader speaks them at once, each announcement alone, once, told by one showing and no
// other event. A dialog's announcements go to the window it opened over (a reader would read
// the whole dialog before them). Nothing is said for a window nobody sees.
void announceToReader(QWidget* anywhere, const QString& text,
                      ReaderNews news = ReaderNews::outcome);

// The notification that says the newest announcement of `anywhere`'s window; null before
// anything was announced there.
QWidget* readerLiveRegion(QWidget* anywhere);

// A line whose new words a reader must hear (a page's status or outcome, or how far work has
// come): spoken through its window's live region as `news` when the line shows with words and
// whenever its shown words change, once per appearance for the same words. The line tells
// this of its changes.
class ReaderStatusLine {
public:
    // Out of line: a model that includes this header knows no QWidget.
    explicit ReaderStatusLine(QWidget* line);
    void setNews(ReaderNews news) { m_news = news; }
    void wordsChanged(const QString& words);
    void shown(const QString& words);

private:
    void speakLater();

    QPointer<QWidget> m_line;
    QString m_words;
    QString m_spoken;
    ReaderNews m_news = ReaderNews::outcome;
    bool m_pending = false;
};

} // namespace varnelle
