#pragma once

#include "core/base/Section.h"
#include "ui/theme/ThemeColors.h"

#include <QColor>
#include <QString>

#include <string_view>

namespace varnelle {

enum class SectionCheckOutcome { clear, findings };

// Where one section's check stands in a scan (queued, being checked, completed clear or with
// findings, failed, skipped, unavailable), as its emblem tile and its texts show it.
class SectionCheckStatus {
public:
    enum class Kind { completed, queued, active, failed, skipped, unavailable };
    // The badge colour's role.
    enum class BadgeRole { none, clear, findings, warning, muted };

    static SectionCheckStatus completed(SectionCheckOutcome outcome)
    {
        return {Kind::completed, outcome};
    }
    static SectionCheckStatus queued() { return {Kind::queued}; }
    static SectionCheckStatus active() { return {Kind::active}; }
    static SectionCheckStatus failed() { return {Kind::failed}; }
    static SectionCheckStatus skipped() { return {Kind::skipped}; }
    static SectionCheckStatus unavailable() { return {Kind::unavailable}; }

    // The first rule that holds: unavailable, failed, skipped, complete (findings or clear),
    // active, else queued.
    static SectionCheckStatus forTile(bool isUnavailable, bool hasFailure, bool isSkipped,
                                      bool isComplete, bool hasFindings, bool isActive);

    Kind kind() const { return m_kind; }
    // Meaningful for completed only.
    SectionCheckOutcome outcome() const { return m_outcome; }
    bool isActive() const { return m_kind == Kind::active; }

    bool operator==(const SectionCheckStatus& other) const
    {
        return m_kind == other.m_kind &&
               (m_kind != Kind::completed || m_outcome == other.m_outcome);
    }

    BadgeRole badgeRole() const;
    // The badge symbol's name; empty for queued and active.
    std::string_view badgeSymbol() const;

private:
    SectionCheckStatus(Kind kind, SectionCheckOutcome outcome = SectionCheckOutcome::clear)
        : m_kind(kind), m_outcome(outcome)
    {
    }
    Kind m_kind;
    SectionCheckOutcome m_outcome;
};

namespace SectionScanCopy {
// "Looking for junk…" and the like, while the section scans.
QString headline(Section section);
// The short progress line while nothing else is known yet.
QString working(Section section);
// The state as read after the section's title by a screen reader.
QString spokenState(const SectionCheckStatus& state);
} // namespace SectionScanCopy

namespace SectionTint {
QColor color(Section section, const ThemeColors& colors);
}

} // namespace varnelle
