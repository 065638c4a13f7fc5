#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace varnelle {

// Keeps the keyboard's place when a page replaces part of itself: made before the old part
// goes, it notes the control that has focus inside the page; restore() gives focus to the
// control that stands for it in the new part (same kind and name, same position among its
// namesakes), or else to the fallback, so that focus never drops to the window's first control.
// A click's focus comes back without a focus ring, the keyboard's with it. A control that
// survived the change (still shown) keeps the keyboard or gets it back, whatever its name says
// now.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget* page);

    // True when a control inside the page had focus.
    bool holdsFocus() const { return m_held; }
    void restore(QWidget* fallback = nullptr) const;

    // What identifies a control across a rebuild.
    static QString identity(const QWidget* control);

private:
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_control;
    bool m_held = false;
    bool m_keyboard = false;
    QString m_identity;
    int m_index = 0; // among the page's controls of the same identity, in focus-chain order
};

} // namespace varnelle
