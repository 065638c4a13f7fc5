#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

#include "ui/theme/FocusKeeper.h"

class QScreen;
class QVBoxLayout;
class QWindow;

namespace varnelle {

class AnimationDriver;
class SheetScroll;

// A window-modal sheet drawn by the design system: the aurora backdrop of the parent's palette
// behind a content column, a width of its own (or more, when its content asks for more) and a
// height that follows the content. It is a part of its window rather than a window of its own:
// the desktop draws no frame around it (its own buttons close it), and it stays inside the free
// area of its window's screen, its content scrolling inside it where that area is too small. Escape
// and the window's close button reject the sheet, unless the owner says it cannot be dismissed now
// (while work it started is running); when the application quits, every sheet closes whatever its
// owner says. closeQuietly() hides it without a rejection, for an owner whose own state already
// says the sheet is gone.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    SheetDialog(QWidget* parent, int width, AnimationDriver* driver = nullptr);
    ~SheetDialog() override;

    QVBoxLayout* contentLayout() const { return m_layout; }
    void setCanDismiss(std::function<bool()> canDismiss) { m_canDismiss = std::move(canDismiss); }
    void closeQuietly();
    // The width the sheet is laid out at; its content may still ask for more.
    void setSheetWidth(int width);
    int sheetWidth() const { return m_width; }
    // Sizes the sheet to its width (or the wider minimum its content asks) and the height its
    // content needs at that width, at least `atLeast`, within the screen's free area; call
    // after the content changes.
    void fitHeight(int atLeast = 0);
    // The largest size the sheet takes on its window's screen: the screen's free area less a
    // margin on each side.
    QSize room() const;
    static constexpr int screenMargin = 8;

    // Shows the sheet above its window. A window that is not on screen yet (its first show
    // is still on its way to the display) gets the sheet once it is: shown earlier, the sheet
    // would end up underneath its own window, which then ignores every click.
    void present();
    // The sheet is waiting for its window to come on screen.
    bool isWaitingToPresent() const { return m_presentPending; }
    // The control that had the keyboard when the sheet opened; it gets it back when the sheet
    // closes (or, when a refresh replaced it meanwhile, the control that now stands for it).
    QWidget* opener() const { return m_opener; }
    // Where the keyboard goes when the sheet closes, in place of the opener: for a sheet whose
    // answer moved the person on (a command that showed another page). Asked as the sheet
    // closes; a control it cannot find (none, hidden, disabled) leaves the keyboard to the
    // opener.
    void setFocusAfterwards(std::function<QWidget*()> next) { m_focusAfterwards = std::move(next); }
    // Puts the open sheets of `window` back above it, after the window was raised.
    static void raiseOpenSheets(QWidget* window);
    // The application has been asked to quit and is closing its windows.
    static bool isApplicationQuitting();

    void reject() override;
    void done(int result) override;
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAbove();
    void stopWaiting();
    // Centres the sheet over its window, kept on the window's screen.
    void centreOverWindow();
    void giveFocusBack();

    // Bounds the sheet's size by room(), for sizes set by its owner as well as by fitHeight().
    void keepInsideScreen();

    QVBoxLayout* m_layout;
    SheetScroll* m_scroll;
    QWidget* m_edge;
    // Laid over the sheet beneath this one while this one shows.
    QPointer<QWidget> m_shade;
    int m_width;
    std::function<bool()> m_canDismiss;
    QPointer<QWindow> m_waitingFor;
    bool m_presentPending = false;
    QPointer<QWidget> m_opener;
    bool m_openerByKeyboard = false;
    std::optional<FocusKeeper> m_openerPlace;
    std::function<QWidget*()> m_focusAfterwards;
};

} // namespace varnelle
