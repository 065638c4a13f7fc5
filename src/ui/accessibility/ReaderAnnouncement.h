#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace varnelle {

// Tells a listening screen reader what just happened (an outcome, a page shown), wherever the
// keyboard is. Each window has one live region: a notification drawn nowhere, which takes no
// clicks and no focus. Its words are replaced by the newest announcement and it tells the
// reader it shows, with the words already in it, so the reader speaks them at once. Words
// announced within a second of each other are spoken together, in order, once each: a reader
// cuts the first off with the second, and one that runs behind reads only the newest words.
// Nothing is said for a window nobody sees.
void announceToReader(QWidget* anywhere, const QString& text);

// The live region of `anywhere`'s window, once something was announced in it; null before.
QWidget* readerLiveRegion(QWidget* anywhere);

// A line whose new words a reader must hear (a page's status or outcome): spoken through its
// window's live region when the line shows with words and whenever its shown words change,
// once per appearance for the same words. The line tells this of its changes.
class ReaderStatusLine {
public:
    explicit ReaderStatusLine(QWidget* line) : m_line(line) {}
    void wordsChanged(const QString& words);
    void shown(const QString& words);

private:
    void speakLater();

    QPointer<QWidget> m_line;
    QString m_words;
    QString m_spoken;
    bool m_pending = false;
};

} // namespace varnelle
