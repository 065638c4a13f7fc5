#pragma once

#include "core/scan/Section.h"
#include "ui/theme/ThemeColors.h"

#include <QColor>
#include <QString>

#include <string_view>

namespace varnelle {

enum class SectionScanOutcome { clear, findings };

// The scan state of one section, as its emblem and its texts show it.
class SectionScanState {
public:
    enum class Kind { completed, queued, active, failed, skipped, unavailable };
    // The badge colour's role.
    enum class BadgeRole { none, clear, findings, warning, muted };

    static SectionScanState completed(SectionScanOutcome outcome)
    {
        return {Kind::completed, outcome};
    }
    static SectionScanState queued() { return {Kind::queued}; }
    static SectionScanState active() { return {Kind::active}; }
    static SectionScanState failed() { return {Kind::failed}; }
    static SectionScanState skipped() { return {Kind::skipped}; }
    static SectionScanState unavailable() { return {Kind::unavailable}; }

    // The first rule that holds: unavailable, failed, skipped, complete (findings or clear),
    // active, else queued.
    static SectionScanState forTile(bool isUnavailable, bool hasFailure, bool isSkipped,
                                    bool isComplete, bool hasFindings, bool isActive);

    Kind kind() const { return m_kind; }
    // Meaningful for completed only.
    SectionScanOutcome outcome() const { return m_outcome; }
    bool isActive() const { return m_kind == Kind::active; }

    bool operator==(const SectionScanState& other) const
    {
        return m_kind == other.m_kind &&
               (m_kind != Kind::completed || m_outcome == other.m_outcome);
    }

    BadgeRole badgeRole() const;
    // The badge symbol's name; empty for queued and active.
    std::string_view badgeSymbol() const;

private:
    SectionScanState(Kind kind, SectionScanOutcome outcome = SectionScanOutcome::clear)
        : m_kind(kind), m_outcome(outcome)
    {
    }
    Kind m_kind;
    SectionScanOutcome m_outcome;
};

namespace SectionScanCopy {
// "Looking for junk…" and the like, while the section scans.
QString headline(Section section);
// The short progress line while nothing else is known yet.
QString working(Section section);
// The state as read after the section's title by a screen reader.
QString spokenState(const SectionScanState& state);
} // namespace SectionScanCopy

namespace SectionTint {
QColor color(Section section, const ThemeColors& colors);
}

} // namespace varnelle
