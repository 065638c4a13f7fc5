/*
 * A repeating timer asks a callback for the work's figures, wraps them in a sentence with the time
 * run, and announces it as progress, first one interval after the start.
 */
#include "ui/accessibility/ReaderProgress.h"

#include "ui/accessibility/ReaderAnnouncement.h"

#include <QWidget>

namespace varnelle {

ReaderProgress::ReaderProgress(QWidget* anchor, QString doing, Measured measured)
    : QObject(anchor), m_anchor(anchor), m_doing(std::move(doing)), m_measured(std::move(measured))
{
    m_tick.setInterval(tellEvery);
    connect(&m_tick, &QTimer::timeout, this, &ReaderProgress::tell);
}

void ReaderProgress::start()
{
    // Returning here keeps m_since, so a repeated start does not set the told time back to zero.
    if (m_tick.isActive())
        return;
    m_since.start();
    m_tick.start();
}

void ReaderProgress::stop()
{
    m_tick.stop();
}

void ReaderProgress::tell()
{
    // Asked before the visibility check, so work that ends out of sight still stops the timer; an
    // empty callback counts as ended.
    const std::optional<QString> measured = m_measured ? m_measured() : std::nullopt;
    if (!measured) {
        stop();
        return;
    }
    // The timer runs on, so telling resumes at a later tick once the anchor shows.
    if (!m_anchor || !m_anchor->isVisible())
        return;
    announceToReader(m_anchor, words(m_doing, m_since.elapsed(), *measured), ReaderNews::progress);
}

QString ReaderProgress::duration(std::int64_t elapsedMs)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, elapsedMs / 1000);
    const auto count = [](std::int64_t n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    if (seconds < 60)
        return count(seconds, "second", "seconds");
    const QString minutes = count(seconds / 60, "minute", "minutes");
    // 125000 ms gives 125 seconds, "2 minutes 5 seconds"; 120000 gives just "2 minutes".
    return seconds % 60 == 0
               ? minutes
               : minutes + QLatin1Char(' ') + count(seconds % 60, "second", "seconds");
}

QString ReaderProgress::words(const QString& doing, std::int64_t elapsedMs, const QString& measured)
{
    return doing + QStringLiteral(" for ") + duration(elapsedMs) + QStringLiteral(": ") + measured +
           QLatin1Char('.');
}

} // namespace varnelle
