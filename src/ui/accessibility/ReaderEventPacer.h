#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QWidget;

namespace varnelle {

// Stands between the application and the screen reader's bus and passes on only what a reader
// needs, so a page whose figures move many times a second (a scan) does not flood the reader,
// whose queue then runs late on everything, keys included. While it lives:
// - a name, description or value change reaches the reader at most once per element and kind
//   in each `interval`; later ones in the same interval are held and sent once, with the newest
//   words, when it ends (for an element still there and shown); the focused element's changes,
//   which the keyboard makes, pass at once;
// - a name that did not change, a change to an element that is not shown, and a value change of
//   an element that has no value are not sent (a hidden element that was shown before is
//   told its new words when it shows again);
// - of a part shown or hidden as a whole, only the part is told, not each element inside it,
//   at the end of the event loop's turn, and only if it is still there and still so (a part
//   taken off the page and deleted is not told it hides);
// - what an element waits to say is sent before its focus or its showing, so a reader never
//   reads old words;
// - nothing is told of a part marked as leaving (taken off its page to be deleted) showing or
//   hiding;
// - a focus event of a control that does not hold the keyboard (Qt sends one as a control's
//   focus is cleared) is not sent;
// - a control whose keyboard is on one of its parts (a tile of a treemap) is told taking it as
//   that part, and not again when the part was just told.
// A live region's events (a notification's), which it paces itself, and everything else pass
// at once. One per application, made after the application object.
class ReaderEventPacer : public QObject {
public:
    using Clock = std::function<std::int64_t()>; // milliseconds, any origin
    static constexpr std::int64_t defaultInterval = 2000;

    explicit ReaderEventPacer(Clock clock = {}, std::int64_t interval = defaultInterval);
    ~ReaderEventPacer() override;
    ReaderEventPacer(const ReaderEventPacer&) = delete;
    ReaderEventPacer& operator=(const ReaderEventPacer&) = delete;

    // Marks a widget taken off its page to be deleted: neither it nor anything in it is told to
    // hide or show any more (a reader that came to such an event after the deletion would
    // find nothing there; the deletion itself tells the reader it is gone).
    static void markLeaving(QWidget* widget);

    // Sends what waited its interval out by the clock (the timer calls it; a test with its own
    // clock calls it after moving the clock on).
    void sendDue();
    // Takes one event on its way to the reader (Qt hands it every event while a reader listens;
    // a test, where none can, hands them itself).
    void take(QAccessibleEvent* event);

private:
    enum Kind : unsigned { name = 1, description = 2, value = 4 };
    struct Element {
        std::int64_t sentAt[3] = {-1, -1, -1};
        unsigned waiting = 0;     // kinds held until their interval ends
        unsigned staleHidden = 0; // kinds changed while hidden, told when shown
        QString spokenName;
        bool nameSent = false;
        QMetaObject::Connection gone;
    };

    static void handle(QAccessibleEvent* event);
    void takeChange(QAccessibleEvent* event, QWidget* widget, Kind kind);
    void takeShow(QAccessibleEvent* event, QWidget* widget);
    void endTurnLater();
    void endTurn();
    void send(QObject* object, Kind kind);
    void sendWaiting(QObject* object);
    void forward(QAccessibleEvent* event);
    Element& element(QObject* object);
    void scheduleDue();
    std::int64_t now() const;

    Clock m_clock;
    std::int64_t m_interval;
    QAccessible::UpdateHandler m_next = nullptr;
    std::unordered_map<const QObject*, Element> m_elements;
    std::vector<QPointer<QWidget>> m_shownThisTurn;
    std::vector<QPointer<QWidget>> m_hiddenThisTurn;
    bool m_turnPending = false;
    // The element, and its part (-1: the whole), last told taking the keyboard.
    std::pair<QPointer<QObject>, int> m_toldFocus{nullptr, -1};
    QTimer m_due;
    static inline ReaderEventPacer* s_active = nullptr;
};

} // namespace varnelle
