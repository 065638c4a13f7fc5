/*
 * Turns the state of a scan, a cleanup or a page's offer into the words, numbers and flags the orb
 * is drawn and read aloud from. A RunPhase or an OrbIntent is mapped by its verb and label to the
 * arguments of OrbDisplay::make, which builds the display. orbAnnouncement compares two successive
 * states and words what a screen reader should hear about the change. OrbIntentStore holds at most
 * one intent per section and emits intentChanged when a publish or withdraw alters what is held.
 */
#include "ui/scan/OrbModel.h"

#include <algorithm>
#include <cmath>

namespace varnelle {

QString orbVerbLabel(OrbVerb verb)
{
    switch (verb) {
    case OrbVerb::scan:
        return QStringLiteral("Scan");
    case OrbVerb::clean:
        return QStringLiteral("Clean");
    case OrbVerb::fix:
        return QStringLiteral("Fix");
    case OrbVerb::free:
        return QStringLiteral("Free");
    case OrbVerb::run:
        return QStringLiteral("Run");
    case OrbVerb::stop:
        return QStringLiteral("Stop");
    case OrbVerb::done:
        return QStringLiteral("Done");
    }
    return {};
}

// The reverse of orbVerbLabel, found by comparing labels, so changing a label changes what is
// accepted. The match is exact: "Scan" is found, "scan" is not.
std::optional<OrbVerb> orbVerbFromRaw(const QString& raw)
{
    for (OrbVerb verb : kOrbVerbs)
        if (orbVerbLabel(verb) == raw)
            return verb;
    return std::nullopt;
}

long long orbRoundedPercent(double fraction)
{
    // Casting NaN or an infinity to an integer is undefined, so these count as 0. Finite values
    // are not clamped: 0.125 gives 13 and 1.2 gives 120.
    if (!std::isfinite(fraction))
        return 0;
    return static_cast<long long>(std::round(fraction * 100.0)); // halves away from zero
}

OrbDisplay OrbDisplay::make(OrbVerb verb, QString caption, std::optional<double> progress,
                            bool isEnabled, bool glows, bool usesReadyBezel,
                            bool claimsDefaultFocus, QString accessibilityLabel,
                            std::optional<QString> actionLabel)
{
    OrbDisplay d;
    // A missing label falls back to the verb's word; one given as an empty string stays empty.
    d.actionLabel = actionLabel ? *actionLabel : orbVerbLabel(verb);
    d.verb = verb;
    d.caption = std::move(caption);
    d.progress = progress;
    d.isEnabled = isEnabled;
    d.glows = glows;
    d.usesReadyBezel = usesReadyBezel;
    d.claimsDefaultFocus = claimsDefaultFocus;
    d.accessibilityLabel = std::move(accessibilityLabel);
    return d;
}

OrbDisplay OrbDisplay::disabled() const
{
    OrbDisplay d = *this;
    d.isEnabled = false;
    return d;
}

QString OrbDisplay::accessibilityValue() const
{
    if (!progress)
        return {};
    return QString::number(orbRoundedPercent(*progress)) + QStringLiteral(" percent");
}

// Drops the percentage from a label that ends in the display's own value: "Stop scanning, 42
// percent" becomes "Stop scanning". This works because RunPhase::accessibilityLabel and
// accessibilityValue round through the same function; if they rounded differently, the tail would
// not match and would stay.
QString orbSpokenName(const OrbDisplay& display)
{
    const QString value = display.accessibilityValue();
    const QString tail = QStringLiteral(", ") + value;
    if (value.isEmpty() || !display.accessibilityLabel.endsWith(tail))
        return display.accessibilityLabel;
    return display.accessibilityLabel.chopped(tail.size());
}

std::optional<OrbNews> orbAnnouncement(const OrbState& before, const OrbState& now)
{
    // Progress in four steps, 0 to 3: 0.49 falls in 1 and 0.5 in 2. The clamp keeps 1.0 in step 3,
    // so reaching the end is no further step; a display without progress counts as 0.
    const auto quarter = [](const OrbDisplay& d) {
        return d.progress ? std::clamp(static_cast<int>(std::floor(*d.progress * 4)), 0, 3) : 0;
    };
    const bool scan = now.work == OrbWork::scan || before.work == OrbWork::scan;
    // The end of work is tested before any start, so a scan that passes straight into a cleanup is
    // told as a finished scan, not as a started cleanup.
    if (before.work != OrbWork::none && now.work != before.work) {
        const bool wasScan = before.work == OrbWork::scan;
        // Back to offering a new start with nothing to show: the work was stopped.
        const bool stopped = now.work == OrbWork::none && now.display.verb == OrbVerb::scan &&
                             now.display.caption.isEmpty();
        if (stopped)
            return OrbNews{wasScan ? QStringLiteral("Scan stopped.")
                                   : QStringLiteral("Cleanup stopped.")};
        // What the orb offers now, with the caption that says what was found where the offer
        // does not carry it already ("Done" beside "Nothing to auto-clean").
        QString offer = orbSpokenName(now.display);
        // OrbIntent::display already puts the caption into the spoken label, and the contains test
        // keeps it from being said twice.
        const QString caption = now.display.caption.trimmed();
        if (!caption.isEmpty() && !offer.contains(caption))
            offer += QStringLiteral(". ") + caption;
        return OrbNews{
            (wasScan ? QStringLiteral("Scan finished. ") : QStringLiteral("Cleanup finished. ")) +
            offer};
    }
    if (now.work == OrbWork::none)
        return std::nullopt;
    if (before.work != now.work)
        return OrbNews{scan ? QStringLiteral("Scan started.") : QStringLiteral("Cleanup started.")};
    // Speaks when a higher quarter is entered: 0.24 to 0.26 gives "Scanning, 26 percent", while
    // 0.26 to 0.40, or a step back, is silent.
    if (now.display.progress && quarter(now.display) > quarter(before.display))
        return OrbNews{(scan ? QStringLiteral("Scanning, ") : QStringLiteral("Cleaning up, ")) +
                           now.display.accessibilityValue(),
                       ReaderNews::progress};
    return std::nullopt;
}

OrbVerb RunPhase::verb() const
{
    switch (m_kind) {
    case Kind::scanning:
    case Kind::running:
        return OrbVerb::stop;
    case Kind::idle:
        return OrbVerb::scan;
    case Kind::ready:
        return OrbVerb::run;
    case Kind::done:
        return OrbVerb::done;
    }
    return OrbVerb::scan;
}

QString RunPhase::label() const
{
    switch (m_kind) {
    case Kind::scanning:
        return QStringLiteral("Stop scan");
    case Kind::running:
        return QStringLiteral("Stop cleanup");
    case Kind::idle:
        return QStringLiteral("Scan");
    case Kind::ready:
        return QStringLiteral("Review safe items");
    case Kind::done:
        return QStringLiteral("Done");
    }
    return {};
}

std::optional<double> RunPhase::progress() const
{
    if (!isBusy())
        return std::nullopt;
    // Clamping would let NaN through, as its comparisons are all false. An infinity becomes 0 here
    // too, not 1.
    if (!std::isfinite(m_progress))
        return 0.0;
    return std::clamp(m_progress, 0.0, 1.0);
}

bool RunPhase::usesReadyBezel() const
{
    return m_kind == Kind::running || m_kind == Kind::ready || m_kind == Kind::done;
}

QString RunPhase::accessibilityLabel(int readyTaskCount) const
{
    switch (m_kind) {
    case Kind::scanning:
        // The dereference relies on progress() holding a value while scanning, so isBusy() must
        // stay true for that kind.
        return QStringLiteral("Stop scanning, %1 percent").arg(orbRoundedPercent(*progress()));
    case Kind::running:
        return QStringLiteral("Stop");
    case Kind::idle:
        return QStringLiteral("Start scan");
    case Kind::ready:
        return QStringLiteral("Review safe items in %1 %2")
            .arg(readyTaskCount)
            .arg(readyTaskCount == 1 ? QStringLiteral("category") : QStringLiteral("categories"));
    case Kind::done:
        return QStringLiteral("Done");
    }
    return {};
}

// Idle, ready and done all count as no work, which is how orbAnnouncement sees that a busy phase
// has ended.
OrbWork RunPhase::work() const
{
    switch (m_kind) {
    case Kind::scanning:
        return OrbWork::scan;
    case Kind::running:
        return OrbWork::cleanup;
    default:
        return OrbWork::none;
    }
}

OrbDisplay RunPhase::display(const QString& caption, int readyTaskCount) const
{
    // The orb stays enabled while busy, since its verb is then stop and a press must still get
    // through.
    return OrbDisplay::make(verb(), caption, progress(), true, true, usesReadyBezel(), true,
                            accessibilityLabel(readyTaskCount), label());
}

OrbIntent OrbIntent::make(Section section, OrbVerb verb, QString caption, bool isEnabled,
                          bool glows, std::optional<QString> actionLabel,
                          std::function<void()> action)
{
    OrbIntent i;
    i.section = section;
    i.verb = verb;
    i.caption = std::move(caption);
    i.isEnabled = isEnabled;
    i.glows = glows;
    i.actionLabel = actionLabel ? *actionLabel : defaultLabel(section, verb);
    // An empty function leaves the member's default action in place. The work field is not set
    // here either, though operator== compares it.
    if (action)
        i.action = std::move(action);
    return i;
}

// The section matters for scan and free alone. Stop reads "Stop scan" everywhere, so stopping
// other work needs a label of its own.
QString OrbIntent::defaultLabel(Section section, OrbVerb verb)
{
    switch (verb) {
    case OrbVerb::scan:
        switch (section) {
        case Section::protection:
            return QStringLiteral("Check protection");
        case Section::performance:
            return QStringLiteral("Refresh performance");
        case Section::network:
            return QStringLiteral("Refresh network activity");
        case Section::duskmap:
            return QStringLiteral("Analyze storage");
        case Section::cloudCleanup:
            return QStringLiteral("Inspect local caches");
        default:
            return QStringLiteral("Scan");
        }
    case OrbVerb::clean:
        return QStringLiteral("Review selected items");
    case OrbVerb::fix:
        return QStringLiteral("Resolve selected issues");
    case OrbVerb::free:
        return section == Section::applications ? QStringLiteral("Uninstall selected apps")
                                                : QStringLiteral("Quit selected apps");
    case OrbVerb::run:
        return QStringLiteral("Review safe items");
    case OrbVerb::stop:
        return QStringLiteral("Stop scan");
    case OrbVerb::done:
        return QStringLiteral("Done");
    }
    return {};
}

OrbIntent OrbIntent::stopping(Section section, QString caption, QString actionLabel,
                              bool stopRequested, std::function<void()> stop)
{
    // Once a stop is requested, the caller's caption and stop function are dropped and the orb is
    // disabled; display() then removes the glow as well.
    if (stopRequested)
        return make(section, OrbVerb::stop, QStringLiteral("stopping\u2026"), false, true,
                    std::move(actionLabel));
    return make(section, OrbVerb::stop, std::move(caption), true, true, std::move(actionLabel),
                std::move(stop));
}

OrbDisplay OrbIntent::display() const
{
    // Done is a result, not an offer: it is shown disabled and without glow, on the ready bezel,
    // even if isEnabled is set.
    const bool enabled = isEnabled && verb != OrbVerb::done;
    const QString spoken =
        caption.isEmpty() ? actionLabel : actionLabel + QStringLiteral(", ") + caption;
    return OrbDisplay::make(verb, caption, std::nullopt, enabled, enabled && glows,
                            verb == OrbVerb::done, false, spoken, actionLabel);
}

// The action is left out, as std::function values cannot be compared. Two intents that differ only
// in their action are therefore equal, and publish keeps the one already stored.
bool OrbIntent::operator==(const OrbIntent& o) const
{
    return section == o.section && verb == o.verb && caption == o.caption &&
           isEnabled == o.isEnabled && glows == o.glows && actionLabel == o.actionLabel &&
           work == o.work;
}

const OrbMetrics OrbMetrics::desktop{132, 108, 176, 12, 33};
const OrbMetrics OrbMetrics::compact{76, 62, 101, 7, 19};

double OrbMetrics::labelSize() const
{
    // The floor takes over below a scale of about 0.76: at 0.5 the product is 8.5 and the result
    // 13.
    return std::max(scale() * 17, 13.0);
}
double OrbMetrics::percentSize() const
{
    return std::max(scale() * 11, 9.0);
}
double OrbMetrics::ringWidth() const
{
    return std::max(scale() * 3, 2.0);
}

bool OrbIntentStore::publish(const OrbIntent& intent)
{
    auto it = m_intents.find(intent.section);
    if (it != m_intents.end() && it->second == intent)
        return false;
    // Stored before the signal, so a slot that calls intent() sees the new one.
    m_intents.insert_or_assign(intent.section, intent);
    emit intentChanged(intent.section);
    return true;
}

bool OrbIntentStore::withdraw(Section section)
{
    if (m_intents.erase(section) == 0)
        return false;
    emit intentChanged(section);
    return true;
}

// The pointer leads into the store's own entry: publishing to the section overwrites what it
// points to, and withdrawing the section leaves it dangling. Copy the intent to keep it longer.
const OrbIntent* OrbIntentStore::intent(Section section) const
{
    auto it = m_intents.find(section);
    return it == m_intents.end() ? nullptr : &it->second;
}

} // namespace varnelle
