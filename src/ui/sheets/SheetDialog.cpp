#include "ui/sheets/SheetDialog.h"

#include "ui/surfaces/AuroraBackground.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeHost.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnelle {

namespace {

bool quitting = false;

// The window a sheet that had the keyboard hands it back to when it closes. A sheet closed from
// a sheet that closes in the same turn (a confirmation, then the review it confirmed) passes the
// keyboard on to its own window, which no window manager then gives it back to by itself.
QPointer<QWidget> keyboardOwedTo;

bool holdsKeyboard(QWidget* sheet)
{
    if (keyboardOwedTo == sheet)
        return true;
    QWindow* focus = QGuiApplication::focusWindow();
    QWindow* own = sheet->windowHandle();
    return focus && own && (focus == own || own->isAncestorOf(focus, QWindow::IncludeTransients));
}

// Sees the application's quit request before the windows are asked to close: a sheet that
// would refuse a person's close must not hold the whole application open.
class QuitWatch : public QObject {
public:
    using QObject::QObject;

    static void install()
    {
        static bool installed = false;
        if (installed || !qApp)
            return;
        installed = true;
        qApp->installEventFilter(new QuitWatch(qApp));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit && !quitting) {
            quitting = true;
            // When a window still refuses, the application runs on and its sheets keep their
            // own rules again.
            QTimer::singleShot(0, qApp, [] { quitting = false; });
        }
        return false;
    }
};

// A layer drawn over the whole of a sheet, following its size, that neither takes the pointer
// nor the keyboard.
class SheetLayer : public QWidget {
public:
    SheetLayer(QWidget* sheet, const QString& name) : QWidget(sheet)
    {
        setObjectName(name);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(sheet->rect());
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

// The sheet's own edge, drawn over its content: a frameless sheet over a sheet of the same
// backdrop would otherwise run into what lies beneath it.
class SheetEdge : public SheetLayer {
public:
    explicit SheetEdge(QWidget* sheet) : SheetLayer(sheet, QStringLiteral("sheet.edge")) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(themeColors(this).faint, 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Laid over a sheet while another sheet stands over it: what lies beneath the sheet in front
// recedes, as the window does beneath a sheet of its own.
class SheetShade : public SheetLayer {
public:
    explicit SheetShade(QWidget* beneath) : SheetLayer(beneath, QStringLiteral("sheet.shade"))
    {
        raise();
        show();
    }

    static constexpr double opacity = 0.3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Whatever the sheet beneath adds while it waits stays under the shade.
        if (watched == parent() && event->type() == QEvent::ChildAdded)
            QMetaObject::invokeMethod(
                this, [this] { raise(); }, Qt::QueuedConnection);
        return SheetLayer::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
    }
};

} // namespace

// The sheet's content column, scrolled inside the sheet where the screen's free area is shorter
// than the content. It asks for what the content asks, bounded by that area, so a sheet that
// fits is laid out as if nothing lay between it and its content.
class SheetScroll : public QScrollArea {
public:
    SheetScroll(SheetDialog* sheet, QWidget* body) : QScrollArea(sheet), m_sheet(sheet)
    {
        setObjectName(QStringLiteral("sheet.scroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The rows inside are the stops; the area that scrolls them is not one of its own.
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
        setWidget(body);
    }

    QSize minimumSizeHint() const override { return bounded(wanted(false)); }
    QSize sizeHint() const override { return bounded(wanted(true)); }

private:
    QSize wanted(bool ideal) const
    {
        const QLayout* layout = widget() ? widget()->layout() : nullptr;
        if (!layout)
            return QScrollArea::minimumSizeHint();
        QSize size = ideal ? layout->totalSizeHint() : layout->totalMinimumSize();
        if (layout->hasHeightForWidth()) {
            const int width = std::max(viewport()->width(), layout->totalMinimumSize().width());
            size.setHeight(std::max(size.height(), layout->totalHeightForWidth(width)));
        }
        return size;
    }
    QSize bounded(QSize size) const { return size.boundedTo(m_sheet->room()); }

    SheetDialog* m_sheet;
};

SheetDialog::SheetDialog(QWidget* parent, int width, AnimationDriver* driver)
    : QDialog(parent), m_width(width)
{
    QuitWatch::install();
    // A dialog of its window (kept above it and out of the task list) that the window manager
    // leaves unframed: the sheet carries its own way out, and a second close button in a title
    // bar that says only the application's name would make it look like a program of its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    // Quit reaches a sheet too: the main window's menu shortcut cannot while a sheet is modal
    // over it.
    auto* quit = new QAction(this);
    quit->setObjectName(QStringLiteral("sheet.quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(
        quit, &QAction::triggered, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    addAction(quit);
    setAttribute(Qt::WA_DeleteOnClose, false);
    AuroraBackground::putBehind(this, driver);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sheet.body"));
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_scroll = new SheetScroll(this, body);
    outer->addWidget(m_scroll);
    m_edge = new SheetEdge(this);
    resize(width, 200);
}

SheetDialog::~SheetDialog()
{
    // Closed with its window (never hidden first), it leaves no shade behind.
    delete m_shade.data();
}

void SheetDialog::setSheetWidth(int width)
{
    m_width = width;
}

QSize SheetDialog::room() const
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize free = screen->availableGeometry().size();
    return (free - QSize(2 * screenMargin, 2 * screenMargin)).expandedTo(QSize(1, 1));
}

void SheetDialog::fitHeight(int atLeast)
{
    // Children may have changed since the layout last measured; measure afresh.
    m_layout->invalidate();
    m_layout->activate();
    const QSize room = this->room();
    const int wanted = std::max(m_width, m_layout->minimumSize().width());
    const int h = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(wanted)
                                                : m_layout->sizeHint().height();
    int height = std::max({h, m_layout->minimumSize().height(), atLeast});
    int width = std::min(wanted, room.width());
    if (height > room.height()) {
        // The content scrolls: its bar takes a strip of the width, which its lines keep.
        height = room.height();
        width = std::min(wanted + m_scroll->verticalScrollBar()->sizeHint().width(), room.width());
    }
    m_scroll->updateGeometry();
    setFixedSize(width, height);
}

void SheetDialog::keepInsideScreen()
{
    const QSize room = this->room();
    m_scroll->updateGeometry();
    if (minimumWidth() > room.width() || minimumHeight() > room.height())
        setMinimumSize(minimumSize().boundedTo(room));
    if (maximumWidth() > room.width() || maximumHeight() > room.height())
        setMaximumSize(maximumSize().boundedTo(room));
}

void SheetDialog::present()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QWindow* handle = owner ? owner->windowHandle() : nullptr;
    if (owner && owner->isVisible() && handle && !handle->isExposed()) {
        m_presentPending = true;
        if (m_waitingFor != handle) {
            stopWaiting();
            m_waitingFor = handle;
            handle->installEventFilter(this);
        }
        return;
    }
    showAbove();
}

void SheetDialog::showAbove()
{
    stopWaiting();
    m_presentPending = false;
    show();
    raise();
    activateWindow();
}

void SheetDialog::setVisible(bool visible)
{
    // Placed by the sheet itself rather than by the dialog's own guess, which assumes a window
    // frame the window manager may not draw (a maximised window has no side borders) and then
    // opens the sheet off the window's centre.
    const bool opening = visible && !isVisible();
    const bool closing = !visible && isVisible();
    if (opening) {
        keepInsideScreen();
        centreOverWindow();
        m_edge->raise();
        // A sheet opened over a sheet shades the one beneath while it stands over it.
        if (auto* beneath =
                qobject_cast<SheetDialog*>(parentWidget() ? parentWidget()->window() : nullptr);
            beneath && beneath != this && !m_shade)
            m_shade = new SheetShade(beneath);
        // Noted before the sheet takes the keyboard. A sheet opened from another sheet notes
        // that sheet's control.
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->window() != this) {
            m_opener = focused;
            m_openerByKeyboard = FocusIndicator::hasKeyboardFocus(focused);
            m_openerPlace.emplace(focused->window());
        } else {
            m_opener = nullptr;
            m_openerPlace.reset();
        }
    }
    if (closing) {
        // Where the keyboard goes on is its window's place for it before the window has the
        // keyboard back, so that the window, taking it, gives it there at once rather than to
        // the control it had before and then there.
        if (m_focusAfterwards)
            if (QWidget* onward = m_focusAfterwards(); onward && onward->isVisible() &&
                                                       onward->isEnabled() &&
                                                       onward->focusPolicy() != Qt::NoFocus) {
                // Reached by the keyboard, it shows the keyboard's ring as its window comes
                // back: Qt gives it the focus then as the window's, which shows no ring.
                if (m_openerByKeyboard)
                    FocusIndicator::handKeyboardTo(onward);
                onward->setFocus(m_openerByKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
            }
        QWidget* next = parentWidget() ? parentWidget()->window() : nullptr;
        if (holdsKeyboard(this))
            keyboardOwedTo = next;
        else if (keyboardOwedTo == this)
            keyboardOwedTo = nullptr;
    }
    QDialog::setVisible(visible);
    if (closing) {
        delete m_shade.data();
        giveFocusBack();
    }
}

void SheetDialog::giveFocusBack()
{
    // A reader would otherwise land wherever the window last had focus, or on its first
    // control; the person goes on from where they opened the sheet. After the owner has
    // answered the sheet's end (which may put the opener back on screen or replace it).
    QPointer<QWidget> opener = m_opener;
    const std::optional<FocusKeeper> place = m_openerPlace;
    const bool byKeyboard = m_openerByKeyboard;
    QPointer<QWidget> next = parentWidget() ? parentWidget()->window() : nullptr;
    auto afterwards = std::exchange(m_focusAfterwards, nullptr);
    m_opener = nullptr;
    m_openerPlace.reset();
    QMetaObject::invokeMethod(
        qApp,
        [opener, place, byKeyboard, next, afterwards] {
            // The window it opened over closed as well (a review closed with its question):
            // that window's own end places the keyboard.
            if (next && !next->isVisible())
                return;
            const auto takes = [](const QWidget* w) {
                return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
            };
            // A clicked opener gets the keyboard back without a ring, as a click gave it.
            const auto reason = byKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason;
            if (QWidget* onward = afterwards ? afterwards() : nullptr; takes(onward))
                onward->setFocus(reason);
            else if (takes(opener))
                opener->setFocus(reason);
            else if (place)
                place->restore();
            // The window that had the keyboard through its sheet gets it back, with the focus
            // just placed (or what came since, as a celebration's); a window the person left
            // for another program's stays as they left it.
            if (!next || keyboardOwedTo != next)
                return;
            keyboardOwedTo = nullptr;
            // A sheet opened over it meanwhile (one sheet replacing another) has the keyboard.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != next)
                return;
            if (next->isVisible() && !next->isActiveWindow())
                next->activateWindow();
        },
        Qt::QueuedConnection);
}

void SheetDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Content that grows or shrinks while shown keeps the sheet centred.
    if (isVisible() && event->size() != event->oldSize())
        centreOverWindow();
}

void SheetDialog::centreOverWindow()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || owner == this)
        return;
    QRect placed(QPoint(), size());
    placed.moveCenter(owner->geometry().center());
    if (const QScreen* screen = owner->screen()) {
        // Kept its margin clear of the free area's edges, as room() leaves it.
        const QRect room = screen->availableGeometry().adjusted(screenMargin, screenMargin,
                                                                -screenMargin, -screenMargin);
        placed.moveLeft(std::clamp(placed.left(), room.left(),
                                   std::max(room.left(), room.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), room.top(),
                                  std::max(room.top(), room.bottom() + 1 - placed.height())));
    }
    if (placed.topLeft() != geometry().topLeft())
        setGeometry(placed);
}

void SheetDialog::stopWaiting()
{
    if (m_waitingFor)
        m_waitingFor->removeEventFilter(this);
    m_waitingFor = nullptr;
}

bool SheetDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_waitingFor && event->type() == QEvent::Expose && m_waitingFor->isExposed()) {
        stopWaiting();
        // After the window's own raise and activation have run.
        QPointer<SheetDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_presentPending)
                self->showAbove();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void SheetDialog::raiseOpenSheets(QWidget* window)
{
    if (!window)
        return;
    for (auto* sheet : window->findChildren<SheetDialog*>())
        if (sheet->isVisible()) {
            sheet->raise();
            sheet->activateWindow();
        }
}

bool SheetDialog::isApplicationQuitting()
{
    return quitting;
}

void SheetDialog::closeQuietly()
{
    done(QDialog::Accepted);
}

void SheetDialog::done(int result)
{
    // A sheet answered before its window came on screen is never shown.
    stopWaiting();
    m_presentPending = false;
    QDialog::done(result);
}

void SheetDialog::reject()
{
    if (m_canDismiss && !m_canDismiss() && !quitting)
        return;
    QDialog::reject();
}

void SheetDialog::closeEvent(QCloseEvent* event)
{
    if (m_canDismiss && !m_canDismiss() && isVisible() && !quitting) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace varnelle
