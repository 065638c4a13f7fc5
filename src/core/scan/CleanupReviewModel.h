#pragma once

#include "core/scan/ScanItem.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace varnelle {

// The state behind the review-before-clean sheet. It keeps its own copy of the removable
// items it was given, in the caller's order (the rest are dropped and never returned), starts
// with every row checked, and hands back only the checked ones, from that copy: a caller
// that changes or drops its list while the sheet is open changes nothing here. The engine
// still checks each item again when it acts on it.
class CleanupReviewModel : public QObject {
    Q_OBJECT
public:
    CleanupReviewModel(const std::vector<ScanItem>& items, std::string title,
                       QObject* parent = nullptr);

    const std::vector<ScanItem>& items() const { return m_items; }
    const std::string& title() const { return m_title; }

    bool isChecked(const std::string& id) const { return m_selection.contains(id); }
    void setChecked(const std::string& id, bool checked);
    void selectAll();
    void selectNone();

    // Which of the given items a clean would keep as the last copy of a file: indices into
    // them, ascending. Without a rule nothing is held back.
    using HoldBackRule = std::function<std::vector<std::size_t>(const std::vector<ScanItem>&)>;
    void setHoldBackRule(HoldBackRule rule);

    // The checked items, in list order; those of them the clean will hold back, and the rest,
    // which it will take; the bytes it will take (saturating); whether "Continue…" works.
    std::vector<ScanItem> selected() const;
    const std::vector<ScanItem>& heldBack() const { return m_heldBack; }
    std::vector<ScanItem> toClean() const;
    std::int64_t bytes() const;
    bool canContinue() const { return !toClean().empty(); }
    // One sentence per held-back item, in the words the clean's result will use.
    std::vector<std::string> heldBackNotes() const;
    // "Resolve selected issues" when a login item is checked; "Delete selected items for good"
    // when every checked item is already in the Trash; "Clean selected items" when some are;
    // else "Move selected files to Trash".
    std::string actionTitle() const;
    std::string alertTitle() const { return actionTitle() + "?"; }
    std::string alertMessage() const;

    // The confirmation alert's destructive button: emits confirmed() once with the checked
    // items, the held-back ones among them (the clean keeps them and says so). Later calls do
    // nothing.
    void confirm();
    bool isFinished() const { return m_finished; }

signals:
    void selectionChanged();
    void confirmed(const std::vector<ScanItem>& items);

private:
    void selectionDidChange();

    std::vector<ScanItem> m_items;
    std::string m_title;
    std::set<std::string> m_selection;
    HoldBackRule m_holdBack;
    std::vector<ScanItem> m_heldBack;
    bool m_finished = false;
};

} // namespace varnelle
