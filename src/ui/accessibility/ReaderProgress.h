#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace varnelle {

// Tells a reader how far long work has come, from its start to its end however long it runs.
// While the work runs, the words of what it has measured so far, with how long it has run, are
// handed every eight seconds to the window's live region as progress, which says them no sooner
// than its pace allows: a stretch in which the figures stand still (one slow folder) is told as
// well, and each telling differs from the one before. Eight seconds, two more than the window's
// least gap, leave room for a reader that speaks one telling late and the next on time. Nothing
// is told while the anchor is out of sight.
class ReaderProgress : public QObject {
    Q_OBJECT
public:
    // What the work has measured so far, in words ("3 items found so far, 1.2 MB"); none once
    // the work is over, which ends the telling.
    using Measured = std::function<std::optional<QString>()>;
    static constexpr int tellEvery = 8000; // milliseconds

    // `doing` names the work as a reader hears it ("Scanning").
    ReaderProgress(QWidget* anchor, QString doing, Measured measured);

    // Starts telling, timed from now; nothing while it already tells.
    void start();
    void stop();
    bool isTelling() const { return m_tick.isActive(); }

    // The words told `elapsedMs` into the work: "Scanning for 12 seconds: 3 items found so far,
    // 1.2 MB."
    static QString words(const QString& doing, std::int64_t elapsedMs, const QString& measured);
    // "1 second", "45 seconds", "2 minutes 5 seconds".
    static QString duration(std::int64_t elapsedMs);

private:
    void tell();

    QPointer<QWidget> m_anchor;
    QString m_doing;
    Measured m_measured;
    QElapsedTimer m_since;
    QTimer m_tick;
};

} // namespace varnelle
