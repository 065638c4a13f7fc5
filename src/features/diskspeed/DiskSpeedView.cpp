/*
 * Draws the disk speed sheet from the state a DiskSpeedModel holds and hands clicks, Escape and
 * window closes back to that model as requests. The model answers with changed(), which queues one
 * refresh for the next turn of the event loop. A refresh either rewrites the progress row in place
 * or builds the whole content again, depending on whether shapeKey() still matches what was last
 * built. A rebuild replaces the widgets, so it carries the scroll position and the keyboard focus
 * over by hand, finding controls by object name. Both kinds of refresh end in syncPopups(), which
 * opens or closes the disk picker and the close question to match the model's flags.
 */
#include "features/diskspeed/DiskSpeedView.h"

#include "core/capabilities/DiskVolumeProviding.h"
#include "core/text/DateSkeleton.h"
#include "core/text/QtStrings.h"
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskVolumeListModel.h"
#include "features/diskspeed/DiskVolumePickerView.h"
#include "ui/accessibility/ReaderProgress.h"
#include "ui/charts/HistoryChart.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/FittedLine.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace varnelle {

namespace {

// A text in a frame at least 90 wide, aligned to the trailing edge.
ThemedText* speedCell(double speed, QWidget* parent)
{
    auto* t = new ThemedText(qs(formattedSpeed(speed)), AppFont::mono(), &ThemeColors::fg, parent,
                             ThemedText::Wrap::singleLine, Qt::AlignRight);
    // Each row of the pass and history tables is a layout of its own, so this shared minimum is
    // what lines the write and read columns up from row to row.
    t->setMinimumWidth(90);
    return t;
}

// The frame shared by the target, readout, message, table and explanation sections; callers choose
// the padding and add their rows to contentLayout().
GlassCard* card(double padding, QWidget* parent)
{
    auto* c = new GlassCard(12, padding, parent);
    c->contentLayout()->setSpacing(8);
    // The content fills the card, so wrapped texts get the card's width and the height
    // that width needs.
    c->contentLayout()->setAlignment(Qt::Alignment());
    return c;
}

} // namespace

// The scroll area and the reader's progress must exist before the first rebuild(), which uses
// both. The model is dereferenced without a check throughout, so it has to outlive the view.
DiskSpeedView::DiskSpeedView(DiskSpeedModel* model, QWidget* parent)
    : ThemedWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("diskspeed.view"));
    // As wide as its readouts need; its height is the sheet's, and what does not fit scrolls in
    // its own area: the sheet around it never scrolls too, so there is one scroll bar.
    setMinimumWidth(560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // The content follows the viewport's width and is at least as tall as the minimum
    // fitContentHeight() gives it. With the width tied to the viewport, a horizontal bar has
    // nothing to do.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // The platform's close shortcut takes the same road as Escape and the close button, so a
    // running test is asked about here too.
    auto* shortcut = new QShortcut(QKeySequence::Close, this);
    connect(shortcut, &QShortcut::activated, m_model, &DiskSpeedModel::requestClose);
    connect(m_model, &DiskSpeedModel::changed, this, &DiskSpeedView::scheduleRebuild);
    // The words are made from the model each time they are asked for, so they need no update from
    // rebuild(). No value means there is nothing to tell. A run in flight with an idle phase has
    // no pass to name yet and says "getting ready"; otherwise the result reads like "reading pass
    // 2 of 3, 47 percent".
    m_testTold = new ReaderProgress(this, QStringLiteral("Testing"), [this] {
        const auto& m = *m_model;
        if (!m.isRunning())
            return std::optional<QString>();
        if (m.phase() == DiskSpeedModel::Phase::idle)
            return std::optional(QStringLiteral("getting ready"));
        return std::optional(QStringLiteral("%1 pass %2 of %3, %4 percent")
                                 .arg(m.phase() == DiskSpeedModel::Phase::reading
                                          ? QStringLiteral("reading")
                                          : QStringLiteral("writing"))
                                 .arg(m.passMeasured())
                                 .arg(DiskSpeedModel::passCount)
                                 .arg(int(m.progress() * 100)));
    });
    // Built directly rather than through scheduleRebuild(), so the sheet has its content and its
    // size before it is first shown.
    rebuild();
}

// The popups go while this view's members still exist: the question's finished handler writes
// m_question, which must not happen once the members are destroyed. Either pointer is null when
// its popup is not open.
DiskSpeedView::~DiskSpeedView()
{
    if (m_picker)
        delete m_picker;
    if (m_question)
        delete m_question;
}

// The window is known for certain only once the view is shown, since it may be put into a sheet
// after construction. Showing it again in the same window installs nothing new, and a view without
// a parent, which is its own window, is not filtered.
void DiskSpeedView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Escape and the window's own close go through the model's close request, which asks
    // first while a test runs.
    if (QWidget* w = window(); w != this && w != m_filteredWindow) {
        // One window is watched at a time. A view moved to another window leaves the old one
        // first, or Escape there would still reach this model.
        if (m_filteredWindow)
            m_filteredWindow->removeEventFilter(this);
        m_filteredWindow = w;
        w->installEventFilter(this);
    }
}

// Returning true keeps the event from the window, so a dialog's own handling of Escape or close
// does not run beside the model's request. Everything else goes on to the base class.
bool DiskSpeedView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_filteredWindow) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_model->requestClose();
            return true;
        }
        // A close is spontaneous when it comes from the window system. A close() called by the
        // program is not, and passes, so the sheet can still be closed once the model has agreed.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            // A close event starts out accepted, and the window would go even though the filter
            // returned true, so it has to be ignored as well.
            event->ignore();
            m_model->requestClose();
            return true;
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

// Gathers any number of changed() signals from one turn of the event loop into a single refresh:
// three changes in one model call give one rebuild. The delay also lets the click that caused the
// change return before its button is replaced.
void DiskSpeedView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change signalled during the refresh queues another one
        // instead of being lost.
        m_rebuildPending = false;
        // The progress of a pass moves many times a second: it changes the progress row in
        // place, so the Stop under the keyboard and a reader's place stay where they are.
        if (m_progressRow && shapeKey() == m_builtShape) {
            showProgress();
            // The flags for the picker and the close question are not part of shapeKey(), so a
            // question asked in the middle of a pass arrives by this path and would not appear
            // without this call. rebuild() makes the same call itself.
            syncPopups();
            return;
        }
        rebuild();
    });
}

// Compared with m_builtShape to decide between an update in place and a rebuild. That choice
// exists only while a progress row is up, so the key matters during a run. Anything new that
// rebuild() draws and that can change during a run must be added here or handled in
// showProgress(), or it will stay as first drawn.
QString DiskSpeedView::shapeKey() const
{
    // Everything the sheet draws but the pass under way and its progress.
    const auto& m = *m_model;
    QStringList key{qs(m.targetDisplayName()),         qs(m.targetDetail().value_or("")),
                    QString::number(m.hasChooser()),   QString::number(m.isRunning()),
                    QString::number(m.isStopping()),   QString::number(static_cast<int>(m.size())),
                    qs(m.errorMessage().value_or("")), qs(m.infoMessage().value_or(""))};
    // Ids stand for the samples, and below the count stands for the history, so a finished pass
    // changes the key by making a list longer. New figures under an old id would not be noticed.
    for (const auto& sample : m.samples())
        key << QString::number(sample.id);
    key << QString::number(m.targetHistory().size());
    // The separator is a control character that texts do not normally hold, so "ab" beside "c"
    // cannot give the same key as "a" beside "bc".
    return key.join(QChar(0x1f));
}

// Call it only while m_progressRow is true: the three widgets belong to the current content and go
// with it. The wording and the figures must match those section 4 of rebuild() starts with, or the
// row would change its text between a rebuild and an update in place.
void DiskSpeedView::showProgress()
{
    const auto& m = *m_model;
    const bool inPhase = m.phase() != DiskSpeedModel::Phase::idle;
    const double progress = inPhase ? m.progress() : 0.0;
    const QString word = m.phase() == DiskSpeedModel::Phase::reading ? QStringLiteral("Reading")
                                                                     : QStringLiteral("Writing");
    m_progressPass->setText(QStringLiteral("%1 pass %2 of %3")
                                .arg(word)
                                .arg(m.passMeasured())
                                .arg(DiskSpeedModel::passCount));
    // The cast cuts rather than rounds: 0.999 shows as 99%, and 100% appears only once the
    // fraction has reached 1.
    m_progressPercent->setText(QString::number(int(progress * 100)) + QLatin1Char('%'));
    m_progressBar->setFraction(progress);
}

// Gives the focus to the control in the new content that stands for the one that had it. It runs
// after the content has been swapped, and it works by object name, so renaming a control in
// rebuild() also changes where the keyboard goes.
void DiskSpeedView::keepKeyboardPlace(const QString& focusedName, Qt::FocusReason reason)
{
    static const QString stop = QStringLiteral("diskspeed.stop");
    static const QString start = QStringLiteral("diskspeed.start");
    QWidget* content = m_scroll->widget();
    // The Start and the Stop stand in one place: the keyboard on one is on the other once it
    // replaces it, where the next press of the same key reaches it.
    if (focusedName == stop || focusedName == start) {
        // rebuild() makes either a stop or a start, so at most one is found. A stop that is
        // disabled because the run is already stopping does not count, and next stays null.
        QWidget* next = nullptr;
        for (const QString& name : {stop, start})
            if (auto* w = content->findChild<QWidget*>(name); w && w->isEnabled())
                next = w;
        if (next) {
            next->setFocus(reason);
            m_keyboardWaits.reset();
            return;
        }
        // "Stopping…" takes no press: the keyboard waits on the sheet, out of every control's
        // way, until the run has ended and the start is back.
        m_keyboardWaits = reason;
        // The next rebuild recognises this state by m_keyboardWaits together with the focus still
        // being on the scroll area. If the person has moved the focus meanwhile, the wait is
        // dropped and their choice stands.
        m_scroll->setFocus(reason);
        return;
    }
    // No name means the focus was outside the content or on something unnamed, so there is nothing
    // to give back.
    if (focusedName.isEmpty())
        return;
    // The control may be missing or disabled in the new content, as the size choice and the disk
    // button are once a run has begun. The focus is then not forced onto it.
    if (auto* next = content->findChild<QWidget*>(focusedName);
        next && next->isEnabled() && next->focusPolicy() != Qt::NoFocus)
        next->setFocus(reason);
}

// Builds a complete new content widget from the model and swaps it for the old one. Focus and
// scroll position are read before the swap and put back after it; m_progressRow, m_builtShape and
// the row pointers then describe the new content.
void DiskSpeedView::rebuild()
{
    // Read now because setWidget() puts the scroll bar back to 0.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    QString focusedName;
    Qt::FocusReason focusReason = Qt::OtherFocusReason;
    if (QWidget* focused = QApplication::focusWidget();
        focused && m_scroll->widget() && m_scroll->widget()->isAncestorOf(focused)) {
        focusedName = focused->objectName();
        // Keeps the way the focus was gained: a control reached by keyboard gets it back with a
        // Tab reason and shows its focus mark again, while one clicked with the mouse does not
        // start showing it.
        focusReason =
            FocusIndicator::hasKeyboardFocus(focused) ? Qt::TabFocusReason : Qt::OtherFocusReason;
    } else if (m_keyboardWaits && QApplication::focusWidget() == m_scroll) {
        // A waiting keyboard is treated as if it were still on the stop, which sends
        // keepKeyboardPlace() to whichever of stop and start can take it now.
        focusedName = QStringLiteral("diskspeed.stop");
        focusReason = *m_keyboardWaits;
    }
    // Used up here; keepKeyboardPlace() sets it again if the run is still stopping.
    m_keyboardWaits.reset();
    // False until section 4 has built a row. Without a run it stays false, which keeps
    // scheduleRebuild() away from pointers into content that is gone.
    m_progressRow = false;
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = Layouting::Column{}.spacing(24).margins(24, 24, 24, 24).attachTo(content);
    const auto& m = *m_model;
    const bool running = m.isRunning();
    // Runs on every rebuild, so start() is also called while the telling is already under way, and
    // stop() when nothing was started.
    if (running)
        m_testTold->start();
    else
        m_testTold->stop();

    // 1. Header
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        titles->addWidget(new ThemedText(QStringLiteral("Disk Speed"), AppFont::title(),
                                         &ThemeColors::fg, content, ThemedText::Wrap::singleLine));
        titles->addWidget(
            new ThemedText(QStringLiteral("How fast this disk really reads and writes \u2014 "
                                          "measured, not estimated."),
                           AppFont::body(), &ThemeColors::muted, content));
        row->addLayout(titles, 1);
        row->addSpacing(8);
        auto* close = new SymbolButton("xmark.circle.fill", 22, &ThemeColors::faint,
                                       QStringLiteral("Close Disk Speed"), content);
        close->setObjectName(QStringLiteral("diskspeed.close"));
        close->setToolTip(QStringLiteral("Close (Esc)"));
        connect(close, &QAbstractButton::clicked, m_model, &DiskSpeedModel::requestClose);
        row->addWidget(close, 0, Qt::AlignTop);
        column->addLayout(row);
    }

    // 2. Target row
    {
        auto* c = card(12, content);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SymbolView("externaldrive.fill", 16, &ThemeColors::muted, c));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(new ThemedText(QStringLiteral("Testing: ") + qs(m.targetDisplayName()),
                                        AppFont::body(), &ThemeColors::fg, c,
                                        ThemedText::Wrap::singleLine));
        if (auto detail = m.targetDetail())
            lines->addWidget(
                new ThemedText(qs(*detail), AppFont::caption(), &ThemeColors::muted, c));
        row->addLayout(lines, 1);
        // Without a volume provider there is only the startup disk, and the button is left out.
        // During a run it stays visible but disabled, because the target of a run must not change
        // under it.
        if (m.hasChooser()) {
            auto* choose =
                new ThemedButton(QStringLiteral("Choose disk\u2026"), ButtonStyle::secondary, c);
            choose->setObjectName(QStringLiteral("diskspeed.choose"));
            choose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            choose->setEnabled(!running);
            connect(choose, &QAbstractButton::clicked, m_model, &DiskSpeedModel::chooseDisk);
            row->addWidget(choose);
        }
        c->contentLayout()->addLayout(row);
        column->addWidget(c);
    }

    // 3. Readouts
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // Builds one of the two figures. The captures are references to locals, so it may only be
        // called inside this block, as it is just below.
        auto readout = [&](const QString& title, double value, const char* symbol) {
            auto* c = card(16, content);
            auto* head = new QHBoxLayout;
            head->setSpacing(4);
            head->addWidget(new SymbolView(symbol, 13, &ThemeColors::muted, c));
            head->addWidget(new ThemedText(title.toUpper(), AppFont::eyebrow(), &ThemeColors::muted,
                                           c, ThemedText::Wrap::singleLine));
            head->addStretch(1);
            c->contentLayout()->addLayout(head);
            // A narrow sheet shrinks the figure before it cuts it.
            auto* big = new FittedLine(qs(formattedSpeed(value)), AppFont::system(40, QFont::Bold),
                                       &ThemeColors::fg, 0.6, FittedLine::Cut::belowMinimum, c);
            // The title makes the name: "Write" gives diskspeed.readout.write.
            big->setObjectName(QStringLiteral("diskspeed.readout.") + title.toLower());
            c->contentLayout()->addWidget(big);
            // The foot counts finished passes, not the planned ones: "Not measured yet" at 0,
            // "Best of 1 pass", then "Best of 2 passes".
            const auto n = m.samples().size();
            const QString foot =
                n == 0 ? QStringLiteral("Not measured yet")
                       : QStringLiteral("Best of %1 pass%2").arg(n).arg(n == 1 ? "" : "es");
            c->contentLayout()->addWidget(new ThemedText(
                foot, AppFont::caption(), &ThemeColors::muted, c, ThemedText::Wrap::singleLine));
            row->addWidget(c, 1);
        };
        readout(QStringLiteral("Write"), m.bestWrite(), "arrow.down.to.line");
        readout(QStringLiteral("Read"), m.bestRead(), "arrow.up.from.line");
        column->addLayout(row);
    }

    // 4. Progress row
    if (running) {
        // The row stands for the whole flight, also while no phase is set. The model's progress is
        // then not used, and the row shows the writing text at 0%.
        const bool inPhase = m.phase() != DiskSpeedModel::Phase::idle;
        const double progress = inPhase ? m.progress() : 0.0;
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        auto* row = new QHBoxLayout;
        const QString word = m.phase() == DiskSpeedModel::Phase::reading
                                 ? QStringLiteral("Reading")
                                 : QStringLiteral("Writing");
        auto* pass = new ThemedText(QStringLiteral("%1 pass %2 of %3")
                                        .arg(word)
                                        .arg(m.passMeasured())
                                        .arg(DiskSpeedModel::passCount),
                                    AppFont::caption(), &ThemeColors::muted, content,
                                    ThemedText::Wrap::singleLine);
        pass->setObjectName(QStringLiteral("diskspeed.progress.pass"));
        row->addWidget(pass);
        row->addStretch(1);
        auto* percent = new ThemedText(QString::number(int(progress * 100)) + QLatin1Char('%'),
                                       AppFont::caption(), &ThemeColors::muted, content,
                                       ThemedText::Wrap::singleLine, Qt::AlignRight);
        percent->setObjectName(QStringLiteral("diskspeed.progress.percent"));
        row->addWidget(percent);
        box->addLayout(row);
        m_progressBar =
            new AccentProgressBar({.fill = AccentProgressBar::Fill::solid}, progress, content);
        // Its progress reaches a reader in words, at the window's pace, not as each percent.
        m_progressBar->setValueNews(AccentProgressBar::ValueNews::toldInWords);
        box->addWidget(m_progressBar);
        column->addLayout(box);
        // showProgress() writes through these pointers until the next rebuild replaces the
        // content. The flag is set last, when all three point into the new row.
        m_progressPass = pass;
        m_progressPercent = percent;
        m_progressRow = true;
    }

    // 5. Controls
    {
        // Stop and start take turns in the same place, which is what lets keepKeyboardPlace() pass
        // the keyboard from one to the other.
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        if (running) {
            auto* stop = new ThemedButton(m.isStopping() ? QStringLiteral("Stopping\u2026")
                                                         : QStringLiteral("Stop speed test"),
                                          ButtonStyle::primary, content);
            stop->setObjectName(QStringLiteral("diskspeed.stop"));
            stop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // One request is enough: the button stays disabled, reading "Stopping…", until the run
            // has ended and a rebuild brings the start back.
            stop->setEnabled(!m.isStopping());
            connect(stop, &QAbstractButton::clicked, m_model, &DiskSpeedModel::requestStop);
            row->addWidget(stop);
        } else {
            auto* start = new ThemedButton(m.samples().empty() ? QStringLiteral("Start speed test")
                                                               : QStringLiteral("Run again"),
                                           ButtonStyle::primary, content);
            start->setObjectName(QStringLiteral("diskspeed.start"));
            start->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(start, &QAbstractButton::clicked, m_model, &DiskSpeedModel::start);
            row->addWidget(start);
            QStringList labels;
            for (auto size : kDiskSpeedTestSizes)
                labels << qs(testSizeLabel(size));
            // The labels follow the order of kDiskSpeedTestSizes, and the index picked here must
            // follow it too: one gigabyte has to be the first entry, and any other size selects
            // the second. A third size would need both this line and the handler below changed.
            auto* sizes = new HistoryRangePicker(
                labels, m.size() == DiskSpeedTestSize::oneGigabyte ? 0 : 1, content);
            sizes->setObjectName(QStringLiteral("diskspeed.size"));
            sizes->setAccessibleName(QStringLiteral("Test size"));
            sizes->setFixedWidth(240); // at most 260; wide enough for "5 GB — stress"
            connect(sizes, &HistoryRangePicker::currentIndexChanged, m_model, [this](int index) {
                m_model->setSize(kDiskSpeedTestSizes[index == 0 ? 0 : 1]);
            });
            row->addWidget(sizes);
            // The size is chosen before the test is started: Tab reaches the choice first.
            QWidget::setTabOrder(sizes, start);
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    // 6 and 7. Error and info rows
    auto messageRow = [&](const std::string& message, const char* symbol, QColor ThemeColors::*tint,
                          const QString& name) {
        // The tint is a pointer to a ThemeColors member rather than a colour, so the symbol is
        // told which role to use and not a fixed value.
        auto* c = card(12, content);
        c->setObjectName(name);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SymbolView(symbol, 14, tint, c), 0, Qt::AlignTop);
        row->addWidget(new ThemedText(qs(message), AppFont::caption(), &ThemeColors::fg, c), 1);
        c->contentLayout()->addLayout(row);
        column->addWidget(c);
    };
    // The two messages are independent and can show together, the error above the info.
    if (m.errorMessage())
        messageRow(*m.errorMessage(), "exclamationmark.triangle.fill", &ThemeColors::warn,
                   QStringLiteral("diskspeed.error"));
    if (m.infoMessage())
        messageRow(*m.infoMessage(), "info.circle.fill", &ThemeColors::accentText,
                   QStringLiteral("diskspeed.info"));

    // 8. Pass table
    if (!m.samples().empty()) {
        auto* c = card(16, content);
        c->setObjectName(QStringLiteral("diskspeed.passes"));
        c->contentLayout()->addWidget(new ThemedText(QStringLiteral("Every pass"),
                                                     AppFont::subhead(), &ThemeColors::fg, c,
                                                     ThemedText::Wrap::singleLine));
        for (const auto& s : m.samples()) {
            auto* row = new QHBoxLayout;
            row->addWidget(new ThemedText(QStringLiteral("Pass %1").arg(s.id), AppFont::caption(),
                                          &ThemeColors::muted, c, ThemedText::Wrap::singleLine));
            row->addStretch(1);
            // The columns have no headings; write comes before read, as in the readouts above and
            // the history below.
            row->addWidget(speedCell(s.writeSpeed, c));
            row->addWidget(speedCell(s.readSpeed, c));
            c->contentLayout()->addLayout(row);
        }
        column->addWidget(c);
    }

    // 9. History
    if (auto history = m.targetHistory(); !history.empty()) {
        auto* c = card(16, content);
        c->setObjectName(QStringLiteral("diskspeed.history"));
        c->contentLayout()->addWidget(
            new ThemedText(QStringLiteral("History for ") + qs(m.targetDisplayName()),
                           AppFont::subhead(), &ThemeColors::fg, c, ThemedText::Wrap::singleLine));
        // Taking the first 20 and calling them the most recent relies on targetHistory() giving
        // the newest entry first. With 25 entries, 20 rows are drawn and the line under them says
        // 20 of 25; with exactly 20 that line is left out.
        const std::size_t shown = std::min<std::size_t>(history.size(), 20);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& e = history[i];
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // The long date, without the weekday the locale's long format adds.
            row->addWidget(new ThemedText(qs(formatDateSkeleton(e.at, "yMMMMd")),
                                          AppFont::caption(), &ThemeColors::muted, c,
                                          ThemedText::Wrap::singleLine));
            row->addWidget(new ThemedText(qs(e.sizeLabel), AppFont::caption(), &ThemeColors::faint,
                                          c, ThemedText::Wrap::singleLine));
            row->addStretch(1);
            row->addWidget(speedCell(e.writeSpeed, c));
            row->addWidget(speedCell(e.readSpeed, c));
            c->contentLayout()->addLayout(row);
        }
        if (history.size() > 20)
            c->contentLayout()->addWidget(new ThemedText(
                QStringLiteral("Showing the 20 most recent of %1 passes recorded for this "
                               "disk.")
                    .arg(history.size()),
                AppFont::caption(), &ThemeColors::faint, c));
        column->addWidget(c);
    }

    // 10. Explanation
    {
        auto* c = card(16, content);
        c->contentLayout()->addWidget(new ThemedText(QStringLiteral("What this measures"),
                                                     AppFont::subhead(), &ThemeColors::fg, c,
                                                     ThemedText::Wrap::singleLine));
        // The size and the pass count come from the model, so the text agrees with the size chosen
        // above after each rebuild.
        c->contentLayout()->addWidget(new ThemedText(
            QStringLiteral("Varnelle writes a %1 file, reads it back, and repeats %2 times \u2014 "
                           "with the memory cache switched off, so what you see is the disk and "
                           "not your RAM. That last part is why these numbers are usually lower "
                           "than other tools report, and it is also why they are the ones that "
                           "matter: a copy of a real file cannot come out of a cache that does "
                           "not have it.\n\nThe test file is deleted as soon as the run "
                           "finishes, or the moment you stop it.")
                .arg(qs(testSizeLabel(m.size())))
                .arg(DiskSpeedModel::passCount),
            AppFont::caption(), &ThemeColors::muted, c));
        column->addWidget(c);
    }
    // Takes the spare height when the sheet is taller than its content, so the sections stay
    // together at the top instead of spreading out.
    column->addStretch(1);

    // setWidget() deletes the widget it replaces at once. Taken out first, the old content lives
    // until deleteLater() runs, after any handler still working in it has returned. On the first
    // build there is none, and this is null.
    auto* old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    // The scroll area fills its widget's background; the sheet's backdrop must show through.
    content->setAutoFillBackground(false);
    // Needs the content inside the scroll area, because it measures against the viewport's width.
    fitContentHeight();
    m_builtShape = shapeKey();
    keepKeyboardPlace(focusedName, focusReason);
    if (old)
        old->deleteLater();
    // A scroll bar clamps to its range, so the place is put back only after the new height is set.
    // If the new content is shorter, the view ends at its last part.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    syncPopups();
}

// A new width breaks the wrapped texts differently, so the height the content needs has to be
// worked out again.
void DiskSpeedView::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    fitContentHeight();
}

// Sets the least height of the content; the scroll area stretches it when there is more room.
// Content that needs 900 in a viewport 500 tall keeps its 900 and scrolls over the other 400. Does
// nothing before the first content is in place.
void DiskSpeedView::fitContentHeight()
{
    // Wrapped texts need the height their real width gives them, not the one their
    // single-line hint suggests.
    if (auto* content = m_scroll->widget(); content && content->layout())
        content->setMinimumHeight(
            content->layout()->totalHeightForWidth(m_scroll->viewport()->width()));
}

// Compares each model flag with its popup and acts only when they differ, so it can be called
// after every change. The model's flags decide: a popup is opened or taken down here, and its
// callbacks report back to the model.
void DiskSpeedView::syncPopups()
{
    auto& m = *m_model;
    // Volume picker.
    if (m.showVolumePicker() && !m_picker) {
        // Filled once as the picker opens; later changes of target or size are not passed on to an
        // open picker by this view.
        DiskVolumePickerView::Setup setup;
        setup.current = m.targetID();
        setup.testSize = m.size();
        setup.startupDetail = m.startupDetail();
        if (m.startupInfo())
            setup.startupVolumeID = m.startupInfo()->id;
        // The callbacks may run after the model or the page has gone, so they hold guarded
        // pointers and check them at the time of the call.
        QPointer<DiskSpeedModel> model(m_model);
        QPointer<DiskSpeedView> page(this);
        // Queued, so the row's click has returned before a folder chooser may open; the
        // chooser belongs to this page and closes with it.
        setup.onPick = [model, page](const DiskVolumeInfo& v) {
            // The volume is copied into the lambda because the reference may not last until the
            // next turn. The model as context cancels the call if it goes; the page is checked
            // separately, since it is handed over as the asker.
            QTimer::singleShot(0, model, [model, page, v] {
                if (model && page)
                    model->pick(v, page);
            });
        };
        setup.onPickStartupDisk = [model] {
            if (model)
                model->pickStartupDisk();
        };
        setup.onClose = [model] {
            if (model)
                model->closePicker();
        };
        auto* sheet = new SheetDialog(this, 480);
        sheet->setObjectName(QStringLiteral("diskspeed.pickerSheet"));
        sheet->setWindowTitle(QStringLiteral("Choose a disk to test"));
        sheet->contentLayout()->addWidget(new DiskVolumePickerView(
            setup, new DiskVolumeListModel(m.volumeProvider(), m.volumeChanges())));
        // Covers a sheet that ends without going through onClose. Without it the flag would stay
        // set beside a finished sheet, and the picker could not be opened again. The check avoids
        // a second closePicker() when the model has already closed it.
        connect(sheet, &QDialog::finished, m_model, [model] {
            if (model && model->showVolumePicker())
                model->closePicker();
        });
        m_picker = sheet;
        sheet->fitHeight();
        sheet->show();
    } else if (!m.showVolumePicker() && m_picker) {
        auto* sheet = m_picker.data();
        // Cleared before the sheet is closed, so anything that comes back here during the closing
        // finds no picker to take down.
        m_picker = nullptr;
        sheet->closeQuietly();
        sheet->deleteLater();
    }

    // Close question.
    if (m.pendingCloseConfirm() && !m_question) {
        QPointer<DiskSpeedModel> model(m_model);
        ConfirmationSheet::Content content;
        content.title = QStringLiteral("Stop the speed test?");
        content.text = QStringLiteral(
            "This test is still running. Closing now stops it and deletes the temporary file it "
            "was writing \u2014 nothing is kept from a stopped pass.");
        content.buttons = {
            {QStringLiteral("Keep Testing"),
             ConfirmationSheet::Role::cancel,
             [model] {
                 // Asks again whether the question is still pending, because the run may have
                 // ended by itself and withdrawn it before this runs.
                 if (model && model->pendingCloseConfirm())
                     model->keepTesting();
             },
             {}},
            {QStringLiteral("Stop and Close"),
             ConfirmationSheet::Role::action,
             [model] {
                 // The argument asks for the sheet to be dismissed as well, not only for the run
                 // to be stopped.
                 if (model)
                     model->performClose(true);
             },
             {}},
        };
        auto* box = new ConfirmationSheet(this, std::move(content));
        box->setObjectName(QStringLiteral("diskspeed.closeQuestion"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // However the question ends, the pointer is cleared, so a later close request can put up a
        // new one. With this view as context, the handler is not called once the view has gone.
        connect(box, &QDialog::finished, this, [this] { m_question = nullptr; });
        m_question = box;
        // open() returns at once, unlike exec(), so the test and the progress row go on behind the
        // question.
        box->open();
    } else if (!m.pendingCloseConfirm() && m_question) {
        // Reached when the model withdraws the question while the box is still up, for example
        // because the run ended before the person answered.
        auto* box = m_question.data();
        m_question = nullptr;
        // Closed by the run's own end: the keyboard goes on beside the results, to the start
        // that stands where the Stop it asked about stood.
        if (!m.isRunning())
            box->setFocusAfterwards([page = QPointer<DiskSpeedView>(this)]() -> QWidget* {
                // Looked up when the focus is really given, not now, since a rebuild in between
                // would replace the button. Null when the page has gone or the content holds no
                // start.
                QWidget* content = page ? page->m_scroll->widget() : nullptr;
                return content ? content->findChild<QWidget*>(QStringLiteral("diskspeed.start"))
                               : nullptr;
            });
        box->closeQuietly();
        // The box also deletes itself on close; a second deleteLater() on the same object has no
        // further effect.
        box->deleteLater();
    }
}

} // namespace varnelle
