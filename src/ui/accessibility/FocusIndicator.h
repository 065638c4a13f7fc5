#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace varnelle {

// The keyboard focus ring of every focusable control that does not draw one of its own. One
// per application, made the first time a window takes the theme: it watches where focus goes
// and, when it came by the keyboard or from the program (not a click), raises a ring over the
// control in its parent that follows it as it moves, resizes, hides or goes. A control that
// draws its own ring says so once (FocusRing does it for its control), and is left alone.
// Whatever draws the ring, a control that takes focus is scrolled into sight.
class FocusIndicator : public QObject {
    Q_OBJECT
public:
    // The application's indicator, made on first use; null without a QApplication.
    static FocusIndicator* instance();

    // The control draws its focus itself; the shared ring stays off it.
    static void markDrawsOwnRing(QWidget* control);
    static bool drawsOwnRing(const QWidget* control);
    // Corner radius of the control's outline, for a ring that hugs it (default 8).
    static void setRingRadius(QWidget* control, double radius);

    // Whether `control`, given focus for `reason`, takes the first focus of a dialog or sheet
    // that has just come on screen: that focus shows its ring as the keyboard's does, so the
    // person sees where Tab and Return start from before pressing anything.
    static bool takesOpeningFocus(QWidget* control, Qt::FocusReason reason);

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
    explicit FocusIndicator(QObject* parent);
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
