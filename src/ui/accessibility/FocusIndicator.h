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
    void hide();
    void follow();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_keyboardTarget; // last control that took focus by the keyboard
    QPointer<Ring> m_ring;
};

} // namespace varnelle
