#pragma once

#include "core/base/Section.h"
#include "ui/accessibility/ReaderAnnouncement.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>

namespace varnelle {

// What the scan orb does when pressed. The label is the raw value.
enum class OrbVerb { scan, clean, fix, free, run, stop, done };

inline constexpr std::array<OrbVerb, 7> kOrbVerbs{OrbVerb::scan, OrbVerb::clean, OrbVerb::fix,
                                                  OrbVerb::free, OrbVerb::run,   OrbVerb::stop,
                                                  OrbVerb::done};

QString orbVerbLabel(OrbVerb verb);
inline bool isTerminal(OrbVerb verb)
{
    return verb == OrbVerb::done;
}
// The verb whose label equals `raw` exactly, else none.
std::optional<OrbVerb> orbVerbFromRaw(const QString& raw);

// Progress × 100 rounded half away from zero; a value that is not finite counts as 0.
long long orbRoundedPercent(double fraction);

// Everything the orb shows.
struct OrbDisplay {
    QString actionLabel;
    OrbVerb verb = OrbVerb::scan;
    QString caption;
    std::optional<double> progress;
    bool isEnabled = true;
    bool glows = true;
    bool usesReadyBezel = false;
    bool claimsDefaultFocus = false;
    QString accessibilityLabel;

    bool operator==(const OrbDisplay&) const = default;

    // An absent action label is the verb's label.
    static OrbDisplay make(OrbVerb verb, QString caption, std::optional<double> progress,
                           bool isEnabled, bool glows, bool usesReadyBezel, bool claimsDefaultFocus,
                           QString accessibilityLabel,
                           std::optional<QString> actionLabel = std::nullopt);

    OrbDisplay disabled() const;
    // Breathes only while pressable and not showing progress.
    bool breathes() const { return isEnabled && !progress; }
    // "" without progress, else "<rounded percent> percent".
    QString accessibilityValue() const;
};

// The operation the orb stands for while it offers to stop it, as its owner knows it: a reader
// is told its start, its progress and its end. `none` for an orb that speaks for no operation
// (a page whose own outcome tells the person, as a clean's celebration does).
enum class OrbWork { none, scan, cleanup };

// What the orb shows together with the operation it stands for.
struct OrbState {
    OrbWork work = OrbWork::none;
    OrbDisplay display;
};

// Words for the window's live region and the kind of news they are.
struct OrbNews {
    QString words;
    ReaderNews news = ReaderNews::outcome;
    bool operator==(const OrbNews&) const = default;
};

// What a reader is told when the orb changes without being asked (a control that has the
// focus is not renamed to tell it): that its operation started, how far it has come at each
// quarter (progress), and once it ends, that it ended and what the orb offers now. Chosen from
// the operation, never from the words on the orb; nothing for other changes.
std::optional<OrbNews> orbAnnouncement(const OrbState& before, const OrbState& now);

// The name a reader reads for the orb: its spoken label without the progress it may carry, so
// the focused orb is not renamed as its work moves on (the progress is told as news).
QString orbSpokenName(const OrbDisplay& display);

// The phase of the whole-computer run.
class RunPhase {
public:
    enum class Kind { scanning, running, idle, ready, done };

    static RunPhase scanning(double progress) { return {Kind::scanning, progress}; }
    static RunPhase running(double progress) { return {Kind::running, progress}; }
    static RunPhase idle() { return {Kind::idle, 0}; }
    static RunPhase ready() { return {Kind::ready, 0}; }
    static RunPhase done() { return {Kind::done, 0}; }

    Kind kind() const { return m_kind; }
    bool operator==(const RunPhase&) const = default;

    OrbVerb verb() const;
    QString label() const;
    // Clamped to 0…1 (not finite reads as 0) in the busy phases, none otherwise.
    std::optional<double> progress() const;
    bool isBusy() const { return m_kind == Kind::scanning || m_kind == Kind::running; }
    bool usesReadyBezel() const;
    bool breathes() const { return !isBusy(); }
    QString accessibilityLabel(int readyTaskCount) const;
    OrbDisplay display(const QString& caption, int readyTaskCount) const;
    // Scanning and running stand for a scan and a cleanup.
    OrbWork work() const;

private:
    RunPhase(Kind kind, double progress) : m_kind(kind), m_progress(progress) {}
    Kind m_kind;
    double m_progress;
};

// A page's declaration of what the orb does while the page is in front. Equality ignores
// the action, so republishing an equal intent keeps the first action. Actions must therefore
// read the state they act on when they run (guarded pointers to long-lived models, the
// selection read at call time), never a copy taken when the intent was built.
struct OrbIntent {
    Section section = Section::halvorn;
    OrbVerb verb = OrbVerb::scan;
    QString caption;
    bool isEnabled = true;
    bool glows = true;
    QString actionLabel;
    // What the page's orb stands for while it offers Stop; the page sets it.
    OrbWork work = OrbWork::none;
    std::function<void()> action = [] {};

    // An absent label is the default label of the section and verb.
    static OrbIntent make(Section section, OrbVerb verb, QString caption = {},
                          bool isEnabled = true, bool glows = true,
                          std::optional<QString> actionLabel = std::nullopt,
                          std::function<void()> action = {});

    static QString defaultLabel(Section section, OrbVerb verb);
    // The orb of a page whose operation runs: a Stop that ends that operation alone. Once the
    // stop is asked for it reads "stopping…" and takes no second press until the work has ended.
    static OrbIntent stopping(Section section, QString caption, QString actionLabel,
                              bool stopRequested, std::function<void()> stop);
    OrbDisplay display() const;

    bool operator==(const OrbIntent& other) const;
};

// The sizes of one orb, in design points.
struct OrbMetrics {
    double bezelDiameter;
    double orbDiameter;
    double haloDiameter;
    double bezelWidth;
    double overhang;

    bool operator==(const OrbMetrics&) const = default;

    static const OrbMetrics desktop;
    static const OrbMetrics compact;

    double scale() const { return orbDiameter / 108.0; }
    double ringDiameter() const { return bezelDiameter - bezelWidth; }
    double labelSize() const;
    double percentSize() const;
    double ringWidth() const;
    static constexpr double captionSpacing = 4;
};

// The intents the pages on screen have published, one per section. Publishing an intent
// equal to the stored one changes nothing (the first action stays).
class OrbIntentStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when the store changed.
    bool publish(const OrbIntent& intent);
    bool withdraw(Section section);
    const OrbIntent* intent(Section section) const;
    std::size_t size() const { return m_intents.size(); }

signals:
    void intentChanged(varnelle::Section section);

private:
    std::map<Section, OrbIntent> m_intents;
};

} // namespace varnelle
