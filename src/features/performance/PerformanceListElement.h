#pragma once

#include <QAccessibleWidget>

#include <map>
#include <string>

namespace varnelle {

class PerformanceListView;

// The performance list for a screen reader: a list of its rows, each one element (a list item
// named as the row reads, its pick as its checked state, an application that opens as
// expandable and expanded or collapsed) for as long as its row is listed. A row's element
// follows its row by key wherever the row moves.
class PerformanceListElement : public QAccessibleWidget {
public:
    explicit PerformanceListElement(PerformanceListView* view);
    ~PerformanceListElement() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    PerformanceListView* view() const;
    // The elements of rows no longer listed go, once they outnumber the rows a little.
    void forgetGoneRows() const;

    mutable std::map<std::string, QAccessible::Id> m_ids;
};

} // namespace varnelle
