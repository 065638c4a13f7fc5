// The applications section's biggest-apps card on the simple layer: its search, its rows with
// their Quit and Uninstall controls, and the way to the full list.

#include "features/sectionscan/ScanSectionView.h"

#include "core/text/QtStrings.h"
#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/WideCard.h"
#include "monitor/RunningAppsModel.h"
#include "shell/InstalledAppIcon.h"
#include "shell/SectionFindingsModel.h"
#include "ui/accessibility/TabChain.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/TextFieldStyle.h"
#include "ui/theme/ThemeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace varnelle {

namespace {

// The app a row of the apps card stands for.
constexpr const char* kAppRowID = "varnelle.appRowID";

// The search field of the biggest-apps card, drawn in the page's palette.
class SearchField : public QLineEdit {
public:
    // Styled in the constructor so that the field has its look before any palette event or show
    // reaches it.
    explicit SearchField(QWidget* parent) : QLineEdit(parent) { restyle(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QLineEdit::changeEvent(event);
        // The base class has handled the event by now. Other kinds of change, such as font or
        // enabled state, leave the style sheet as it is.
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }
    void showEvent(QShowEvent* event) override
    {
        restyle();
        QLineEdit::showEvent(event);
    }

private:
    void restyle()
    {
        const ThemeColors& c = themeColors(this);
        const QString style = textFieldStyleSheet(c, QStringLiteral("4px 10px"));
        // Restyling sends its own change events; only a new palette restyles.
        if (style == styleSheet())
            return;
        // The sheet is set before the palette on purpose. setPalette can send a PaletteChange that
        // comes back into restyle, which then finds the new sheet already in place and returns.
        // The other way round, the nested call would still see the old sheet and start the work
        // again.
        setStyleSheet(style);
        QPalette p = palette();
        p.setColor(QPalette::PlaceholderText, c.muted);
        setPalette(p);
    }
};

// A one-point rule between rows, in the border colour.
class RowRule : public ThemedWidget {
public:
    explicit RowRule(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(1); }

protected:
    // The colour is looked up at each paint, so nothing is stored that a theme change could leave
    // stale.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors().border); }
};

} // namespace

// Builds the card for one set of results, or returns null when there is no application to list, so
// the caller must be ready for no card. The order counts: fillApps needs the card to put rows
// into, the view-all button to label and a cleared key, so it runs after all three are set up.
QWidget* ScanSectionView::buildAppsCard(const std::vector<ScanCategory>& categories)
{
    m_apps = InstalledAppList::applications(categories);
    if (m_apps.empty())
        return nullptr;
    QPointer<ScanSectionPageModel> model(m_model);
    m_appsCard = wideCard(16);
    auto* head = new QWidget(m_appsCard);
    auto* headRow = Layouting::Row{}.spacing(12).attachTo(head);
    headRow->addWidget(new ThemedText(QStringLiteral("Your biggest apps"), AppFont::subhead(),
                                      &ThemeColors::fg, head, ThemedText::Wrap::singleLine),
                       0, Qt::AlignVCenter);
    headRow->addStretch(1);
    m_appSearch = new SearchField(head);
    m_appSearch->setObjectName(QStringLiteral("AppSearch"));
    m_appSearch->setPlaceholderText(QStringLiteral("Search apps"));
    m_appSearch->setAccessibleName(QStringLiteral("Search installed apps"));
    m_appSearch->setFixedWidth(220);
    // The remembered search is put in before the signal is connected, so restoring it is not
    // reported to the model as typing. From then on fillApps reads the query from the model, not
    // from this field.
    m_appSearch->setText(m_model->appSearch());
    connect(m_appSearch, &QLineEdit::textChanged, m_model, &ScanSectionPageModel::setAppSearch);
    headRow->addWidget(m_appSearch, 0, Qt::AlignVCenter);
    m_appsCard->contentLayout()->addWidget(head);

    // The first category holding an application is where the full list opens.
    std::optional<std::string> firstAppCategory;
    // The loop runs on after a match, but the guard keeps the first: with applications in the
    // second and third categories, the second is kept. If no category matches, the value stays
    // empty and openChapter records no chapter to scroll to.
    for (const auto& c : categories)
        if (!firstAppCategory && std::any_of(c.items.begin(), c.items.end(), [](const auto& i) {
                return i.kind == ItemKind::application;
            }))
            firstAppCategory = c.id;
    m_appsAll = new ThemedButton(QString(), ButtonStyle::secondary, m_appsCard);
    // The category id is captured by value because the click comes long after the categories
    // passed in may have gone.
    connect(m_appsAll, &QAbstractButton::clicked, m_model, [model, firstAppCategory] {
        if (model)
            model->openChapter(firstAppCategory);
    });
    // A new card starts without rows, and the key of the previous one could equal the key about to
    // be built. Without this reset fillApps would then return early and leave the card bare.
    m_appsShown.reset();
    fillApps();
    // Added after the first fill so that the button sits below the rows. Later fills swap the rows
    // in place and keep that order.
    m_appsCard->addContent(m_appsAll);
    return m_appsCard;
}

// Rebuilds all rows from m_apps and the model's present state, or does nothing when the key says
// that state is already on screen. The list of apps is not part of the key, so a new list has to
// come in through buildAppsCard, which clears it.
void ScanSectionView::fillApps()
{
    if (!m_appsCard)
        return;
    const auto& running = m_model->runningApps();
    const QString& query = m_model->appSearch();
    // What the rows show besides the result: the search, the clean, who runs and who quits.
    std::string shownKey = query.toStdString() + '\n' + (m_model->scan().isCleaning() ? "c" : "-") +
                           '\n' + running.note().value_or("") + '\n';
    // Only the app ids go into the key, not the process ids: one more process of an app that
    // already runs changes nothing in its row.
    for (const auto& [id, pids] : running.running())
        shownKey += id + '\x1f';
    shownKey += '\n';
    for (const auto& id : running.quitting())
        shownKey += id + '\x1f';
    if (shownKey == m_appsShown)
        return;
    m_appsShown = shownKey;

    // The old rows go once the event that replaced them is over: a row's own button may be
    // what asked for the change.
    // The keyboard on a row's control keeps its place in the new rows, given before the old
    // rows hide (which would hand it to whatever Qt finds next, then to the page's top).
    QString focusedApp, focusedControl;
    Qt::FocusReason focusReason = Qt::OtherFocusReason;
    if (QWidget* focused = QApplication::focusWidget();
        focused && m_appRows && m_appRows->isAncestorOf(focused)) {
        // The focused widget is about to go, so its place is remembered as two strings, the
        // control's accessible name and the app id on its row. From a row's button the walk
        // upwards finds the id at its second step, on the button's parent.
        focusedControl = focused->accessibleName();
        for (QWidget* w = focused; w && w != m_appRows; w = w->parentWidget())
            if (w->property(kAppRowID).isValid())
                focusedApp = w->property(kAppRowID).toString();
        // Focus that FocusIndicator does not count as the keyboard's is given back with a mouse
        // reason, so a rebuild after a click does not turn it into keyboard focus.
        if (!FocusIndicator::hasKeyboardFocus(focused))
            focusReason = Qt::MouseFocusReason;
    }
    auto* rows = new QWidget(m_appsCard);
    auto* layout = Layouting::Column{}.spacing(0).attachTo(rows);
    QWidget* oldRows = m_appRows;
    if (m_appRows) {
        // replaceWidget keeps the position between the search and the view-all button and hands
        // back the old layout item, which the caller owns. Deleting that item frees only the item;
        // the old rows widget lives on until the end of this method.
        delete m_appsCard->contentLayout()->replaceWidget(m_appRows, rows);
    } else {
        m_appsCard->contentLayout()->addWidget(rows);
    }
    m_appRows = rows;

    const auto matches =
        InstalledAppList::sortedLargestFirst(InstalledAppList::search(m_apps, query));
    const std::size_t shown =
        std::min(matches.size(), static_cast<std::size_t>(InstalledAppList::simpleTopCount));
    if (shown == 0) {
        auto* empty =
            new ThemedText(InstalledAppList::emptyMessage(query, static_cast<int>(m_apps.size())),
                           AppFont::body(), &ThemeColors::muted, rows);
        empty->setObjectName(QStringLiteral("AppSearchEmpty"));
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(empty);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        layout->addWidget(simpleAppRow(matches[i], rows));
        // Rules go between rows only: three rows get two rules, and a single row gets none.
        if (i + 1 < shown)
            layout->addWidget(new RowRule(rows));
    }
    QString note = running.note() ? QString::fromStdString(*running.note()) : QString();
    const bool closed = running.note() && running.noteTone() == RunningAppsModel::NoteTone::done;
    // A note from the running-apps model comes before the standing refusal. The refusal is told
    // only while something runs, and since closed looks at the note alone, it is drawn in the
    // warning colour.
    if (const auto refusal = m_model->quitRefusal();
        note.isEmpty() && refusal && !running.running().empty())
        note = *refusal;
    if (!note.isEmpty()) {
        auto* line = new ThemedText(
            note, AppFont::caption(),
            [closed](const ThemeColors& c) { return closed ? c.muted : c.warn; }, rows);
        line->setRole(ThemedText::Role::status); // a quit's outcome or refusal
        layout->addWidget(line);
    }
    const QString all =
        InstalledAppList::viewAllLabel(static_cast<int>(shown), static_cast<int>(matches.size()));
    m_appsAll->setText(all);
    // The page's verdict card has a "Show every detail" of its own, which changes the page's
    // layer; this one opens the list of apps.
    m_appsAll->setAccessibleName(static_cast<int>(shown) >= static_cast<int>(matches.size())
                                     ? all + QStringLiteral(" of your apps")
                                     : all);
    // A widget newly added to a visible parent still counts as hidden until it is shown. Without
    // this call appRowsPlace would find nothing pressable in the new rows, and the focus could not
    // move there.
    rows->show();
    // Both strings are empty when the focus was outside the rows, for example in the search field,
    // and then it is left where it is.
    if (!focusedControl.isEmpty() || !focusedApp.isEmpty())
        if (QWidget* place = appRowsPlace(focusedApp, focusedControl))
            place->setFocus(focusReason);
    if (oldRows) {
        oldRows->hide();
        oldRows->deleteLater();
    }
}

// Finds where the keyboard goes after a rebuild, in falling order: the same control of the same
// app, another control in that row, the rows below, the rows above, then the view-all button.
// After Quit is pressed on an app, its Quit and Uninstall are both disabled, so the focus moves on
// to the next row with a live control. Null means no place was found, and fillApps then moves
// nothing.
QWidget* ScanSectionView::appRowsPlace(const QString& appID, const QString& control) const
{
    if (!m_appRows)
        return nullptr;
    const auto pressable = [](QWidget* w) {
        return w->isVisibleTo(w->window()) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    const auto firstIn = [&](QWidget* row) -> QWidget* {
        for (QWidget* w : TabChain::readingOrder(row))
            if (w != row && pressable(w))
                return w;
        return nullptr;
    };
    std::vector<QWidget*> rows;
    // The rules and messages share this parent, so rows are picked by object name. Children come
    // back in the order they were created, which is the order on screen, and the search for the
    // nearest row depends on that.
    for (QWidget* row :
         m_appRows->findChildren<QWidget*>(QStringLiteral("AppRow"), Qt::FindDirectChildrenOnly))
        rows.push_back(row);
    const auto at = std::find_if(rows.begin(), rows.end(), [&](QWidget* row) {
        return row->property(kAppRowID).toString() == appID;
    });
    if (at != rows.end()) {
        if (!control.isEmpty())
            for (QWidget* w : (*at)->findChildren<QWidget*>())
                if (w->accessibleName() == control && pressable(w))
                    return w;
        if (QWidget* w = firstIn(*at))
            return w;
        for (auto next = at + 1; next != rows.end(); ++next)
            if (QWidget* w = firstIn(*next))
                return w;
        // The iterator steps back before it is used, so the nearest row above is tried first: from
        // row 2 it looks at row 1, then row 0.
        for (auto before = at; before != rows.begin();)
            if (QWidget* w = firstIn(*--before))
                return w;
    }
    return m_appsAll && pressable(m_appsAll) ? m_appsAll : nullptr;
}

// Builds one row as a snapshot: running, quitting and cleaning are read once here, and a later
// change shows only because fillApps makes new rows.
QWidget* ScanSectionView::simpleAppRow(const ScanItem& app, QWidget* parent)
{
    QPointer<ScanSectionPageModel> model(m_model);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("AppRow"));
    line->setProperty(kAppRowID, QString::fromStdString(app.id));
    line->setAccessibleName(InstalledAppList::rowAccessibleLabel(app));
    auto* row = Layouting::Row{}.spacing(12).margins(0, 6, 0, 6).attachTo(line);
    const auto pictureOf = [line](const QIcon& icon) {
        auto* picture = new QLabel(line);
        picture->setPixmap(icon.pixmap(36, 36));
        picture->setFixedSize(36, 36);
        return picture;
    };
    QWidget* standIn = nullptr;
    if (const QIcon icon = installedAppIcon(app.path, this); !icon.isNull())
        standIn = pictureOf(icon);
    else
        standIn = new SymbolView(
            appFallbackSymbol, 22, [](const ThemeColors& c) { return c.accentText; }, line,
            QSize(36, 36));
    row->addWidget(standIn);
    if (desktopEntryIcon(app.path, this).isNull()) {
        // The app's own icon may still be read: it takes the stand-in's place when it comes.
        auto arrival = std::make_shared<QMetaObject::Connection>();
        *arrival =
            onAppIconsArrived(standIn, [this, row, standIn, pictureOf, arrival, path = app.path] {
                const QIcon icon = desktopEntryIcon(path, this);
                // The news may concern another app's icon. The connection stays, and the next
                // arrival is tried again.
                if (icon.isNull())
                    return;
                QObject::disconnect(*arrival);
                delete row->replaceWidget(standIn, pictureOf(icon));
                standIn->hide();
                standIn->deleteLater();
            });
    }
    auto* names = new QWidget(line);
    auto* namesColumn = Layouting::Column{}.spacing(1).attachTo(names);
    namesColumn->addWidget(new ThemedText(QString::fromStdString(app.displayName), AppFont::body(),
                                          &ThemeColors::fg, names, ThemedText::Wrap::singleLine));
    namesColumn->addWidget(new ThemedText(InstalledAppList::updateSourceLabel(app),
                                          AppFont::caption(), &ThemeColors::muted, names,
                                          ThemedText::Wrap::singleLine));
    row->addWidget(names, 1);
    // A size that has not been measured is drawn fainter. The lambda is wrapped in ColorRole so
    // that both branches have a common type.
    row->addWidget(new ThemedText(
        InstalledAppList::sizeLabel(app), AppFont::mono(),
        app.isSizeMeasured ? &ThemeColors::muted
                           : ThemedText::ColorRole([](const ThemeColors& c) { return c.faint; }),
        line, ThemedText::Wrap::singleLine));
    const bool isRunning = m_model->runningApps().isRunning(app);
    if (isRunning) {
        if (m_model->canQuitHere()) {
            const bool quitting = m_model->runningApps().quitting().contains(app.id);
            auto* quit =
                new ThemedButton(quitting ? QStringLiteral("Quitting\u2026")
                                          : QStringLiteral("Quit ") +
                                                actionText(QString::fromStdString(app.displayName)),
                                 ButtonStyle::ghost, line);
            // The accessible name stays the same while the label changes to "Quitting…"; fillApps
            // uses it to find this control again after a rebuild.
            quit->setAccessibleName(QStringLiteral("Quit ") +
                                    QString::fromStdString(app.displayName) +
                                    QStringLiteral(" before uninstalling"));
            // Run as root nothing can be quit: the button stays, unusable, and says why.
            const auto refusal = m_model->quitRefusal();
            quit->setEnabled(!quitting && !refusal);
            if (refusal) {
                quit->setToolTip(*refusal);
                quit->setAccessibleDescription(*refusal);
            }
            // The item is captured by value, since the list it came from ends with fillApps. The
            // click only asks: requestQuit stores the app and waits for a confirmation.
            connect(quit, &QAbstractButton::clicked, m_model, [model, app] {
                if (model)
                    model->requestQuit(app);
            });
            row->addWidget(quit);
        } else {
            row->addWidget(new ThemedText(
                QStringLiteral("Running \u2014 quit it first"), AppFont::caption(),
                [](const ThemeColors& c) { return c.warn; }, line, ThemedText::Wrap::singleLine));
        }
    }
    if (app.isRemovable) {
        auto* uninstall = new ThemedButton(QStringLiteral("Uninstall"), ButtonStyle::ghost, line);
        uninstall->setAccessibleName(QStringLiteral("Uninstall ") +
                                     QString::fromStdString(app.displayName));
        // A running app has to be quit first, and during a clean no second removal may be started.
        uninstall->setEnabled(!m_model->scan().isCleaning() && !isRunning);
        connect(uninstall, &QAbstractButton::clicked, m_model, [model, app] {
            if (model)
                model->uninstall(app);
        });
        row->addWidget(uninstall);
    }
    return line;
}

} // namespace varnelle
