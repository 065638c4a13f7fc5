#pragma once

#include "ui/accessibility/ReaderAnnouncement.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <optional>

namespace varnelle {

// What a painted component tells assistive technology: its role, a name that stays the same
// while its value changes, a value (as text, and as a number where there is one), its
// selection, and whether it is there at all for a listener.
struct AccessibleInfo {
    QAccessible::Role role = QAccessible::Client;
    QString name;
    QString value;
    bool hidden = false;
    std::optional<bool> selected; // present: the element is selectable
    std::optional<bool> checked;  // present: the element is checkable
    std::optional<bool> expanded; // present: the element opens and closes what it heads
    struct Range {
        double current = 0;
        double minimum = 0;
        double maximum = 100;
    };
    std::optional<Range> range;
};

// Components that draw themselves describe themselves through this; Qt's accessibility layer
// reads it through an interface installed once per process.
class AccessibleSource {
public:
    virtual ~AccessibleSource() = default;
    virtual AccessibleInfo accessibleInfo() const = 0;
};

// Words a component paints itself, told to assistive technology as a node of their own: an
// empty, unpainted child laid over where they are drawn, which takes no clicks and no focus.
// A component whose children are controls speaks its words through these rather than being
// read as text itself (text is a leaf to a reader: the controls inside it get lost). With the
// notification role the words are a status: spoken through the window's live region
// (ReaderAnnouncement.h) when they show and whenever they change, and read as text otherwise.
class SpokenWords : public QWidget, public AccessibleSource {
public:
    SpokenWords(QAccessible::Role role, QWidget* parent);
    void setWords(const QString& words);
    const QString& words() const { return m_words; }
    AccessibleInfo accessibleInfo() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QAccessible::Role m_role;
    QString m_words;
    ReaderStatusLine m_status{this};
};

// Marks `cover` as drawn over the window's other widgets, hiding what lies beneath the part of it
// its mask covers (all of it without a mask): an element wholly under it is not showing to a
// reader, nor is one scrolled out of the view it lies in. The mark goes with the widget.
void markCoversWhatLiesBeneath(QWidget* cover);
// Whether nothing of `widget` is in sight: scrolled out of the views it lies in, or wholly
// under a widget marked as covering.
bool isOutOfSight(const QWidget* widget);

// Installs the interface factory and Return's pressing of buttons (once; later calls do
// nothing). Components call it when built.
void installAccessibleElements();

// Return and Enter press the focused button, as Space does, in every window of the process
// (once; later calls, and calls before the application exists, do nothing).
void installReturnActivation();

// Tells a listening screen reader that a component's name, value or state changed.
void notifyAccessibleChange(QWidget* widget, QAccessible::Event event);
// The same, sent whether or not a reader is listening now: for what a reader must hear when it
// happens (a message's new words), and for a recorder of the events.
void sendAccessibleChange(QWidget* widget, QAccessible::Event event);
// Tells the observer below of an event Qt sends a reader itself (a widget shown).
void reportAccessibleEvent(QWidget* widget, QAccessible::Event event);
// Tells a reader that the keyboard is on one item of a list (its child `child`), as a list does
// itself when its current item changes: for focus given back to an item that was current all
// along, of which the list would say nothing.
void sendAccessibleFocus(QWidget* list, int child);

// Whether anything hears the events below now: a reader, or the observer.
bool accessibleEventsHeard();
// Sends an event made by the caller (for an element that is no widget, such as a list's row)
// the way the three above send theirs.
void sendAccessibleEvent(QAccessibleEvent& event);

// Sees every event the functions above send, before Qt does, whether or not a reader listens (Qt
// passes events on only while one does). Returns the observer it replaces; null for none.
using AccessibleEventObserver = void (*)(QAccessibleEvent*);
AccessibleEventObserver setAccessibleEventObserver(AccessibleEventObserver observer);

} // namespace varnelle
