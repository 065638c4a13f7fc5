#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace varnelle {

// The keyboard focus ring of every focusable control that does not draw one of its own. The
// application makes one and hands it to each window's theme host; it looks after the controls
// below the hosts that carry it (ThemeHost::setFocusIndicator), and a control finds it with
// of(). It watches where focus goes and, when it came by the keyboard or from the program (not a
// click), raises a ring over the control in its parent that follows it as it moves, resizes,
// hides or goes. A control that draws its own ring says so once (FocusRing does it for its
// control), and is left alone. Whatever draws the ring, a control that takes focus is scrolled
// into sight.
class FocusIndicator : public QObject {
    Q_OBJECT
public:
    explicit FocusIndicator(QObject* parent = nullptr);
    ~FocusIndicator() override;

    // The indicator of the widget's theme host; null outside any host that carries one.
    static FocusIndicator* of(const QWidget* widget);
    // Whether `control` holds focus that came by the keyboard or the program, as its indicator
    // saw it; false where no indicator looks after it.
    static bool hasKeyboardFocus(const QWidget* control);

    // The control draws its focus itself; the shared ring stays off it.
    static void markDrawsOwnRing(QWidget* control);
    static bool drawsOwnRing(const QWidget* control);
    // Corner radius of the control's outline, for a ring that hugs it (default 8).
    static void setRingRadius(QWidget* control, double radius);

    // Whether `control`, given focus for `reason`, takes the first focus of a dialog or sheet
    // that has just come on screen: that focus shows its ring as the keyboard's does, so the
    // person sees where Tab and Return start from before pressing anything.
    static bool takesOpeningFocus(QWidget* control, Qt::FocusReason reason);
    // The keyboard is handed to `control` in a window that is not active (a sheet closing
    // moves the person on to it): the focus it takes as its window comes back shows its ring
    // as the keyboard's does.
    static void handKeyboardTo(QWidget* control);
    // Whether `control`, given focus for `reason`, takes the keyboard so handed (once).
    static bool takesHandedKeyboard(QWidget* control, Qt::FocusReason reason);

    // The control the ring is drawn around now, or null.
    QWidget* target() const;
    // Whether the control holds focus that came by the keyboard or the program (its own ring
    // or the shared one shows), not by a click.
    bool isKeyboardFocus(const QWidget* control) const
    {
        return control && control == m_keyboardTarget && control->hasFocus();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Ring;
    void show(QWidget* control);
    // Every control that takes focus is brought into sight in the scroll areas round it.
    void keepInView(QWidget* control, bool keyboard);
    void hide();
    void follow();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_keyboardTarget; // last control that took focus by the keyboard
    QPointer<Ring> m_ring;
};

} // namespace varnelle
