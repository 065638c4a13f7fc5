// The advanced layer of a scan section's results: the filter and sort chips, the selection
// card with the clean action, the list of found items and the notes on what was not counted.

#include "features/sectionscan/ScanSectionView.h"

#include "core/text/QtStrings.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "features/sectionscan/ScanItemListView.h"
#include "features/sectionscan/WideCard.h"
#include "monitor/RunningAppsModel.h"
#include "shell/SectionFindingsModel.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace varnelle {

// Builds the layer from top to bottom and returns it without a parent, so the caller has to place
// it. Some members are set only on certain paths: the selection texts and buttons when something
// is removable, m_list when a row is visible, m_quitNote when that list belongs to the
// applications section. Code that updates them has to allow for a build that took another path.
QWidget* ScanSectionView::buildAdvanced(const std::vector<ScanCategory>& categories)
{
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    // The handlers below copy this pointer. It turns null when the page model is destroyed, so a
    // widget that lives longer finds nothing to call instead of a dangling address.
    QPointer<ScanSectionPageModel> model(m_model);

    // The chips come from the categories passed in, not from the visible ones, so choosing one
    // filter does not take away the others.
    std::vector<AdvancedFilter> filters;
    for (const auto& chip : SectionResults::filterOptions(categories))
        filters.push_back({QString::fromStdString(chip.id), chip.title, chip.count});
    // A list of startup items is a list of settings: neither sized nor sorted by size.
    const bool sized = SectionResults::listsSizes(categories);
    std::vector<AdvancedFilter> sorts;
    if (sized)
        sorts.push_back({QStringLiteral("size"), QStringLiteral("Largest"), {}});
    sorts.push_back({QStringLiteral("name"), QStringLiteral("Name"), {}});
    sorts.push_back({QStringLiteral("kind"), QStringLiteral("Kind"), {}});
    // Each group of chips gets a pair of functions, one to read the current choice and one to set
    // it. The choice itself stays in the page model, and the row of chips needs no copy.
    auto* chips = new AdvancedFilterRow(
        filters,
        {[model] { return model ? QString::fromStdString(model->filter()) : QString(); },
         [model](const QString& id) {
             if (model)
                 model->setFilter(id.toStdString());
         }},
        sorts,
        {[model, categories] {
             // Shows the sort in effect for these categories, which need not be the one stored.
             // The lambda holds its own copy of the categories, since the parameter is a reference
             // that may be gone when the chips ask.
             return model ? QString::fromStdString(
                                SectionResults::effectiveSort(categories, model->sort()))
                          : QString();
         },
         [model](const QString& id) {
             if (model)
                 model->setSort(id.toStdString());
         }},
        layer);
    layout->addWidget(chips);

    // Taken once, so that the rows, the choice between list and empty state and the column titles
    // all follow from the same result.
    const auto visible = m_model->visibleCategories();
    m_rows = new ScanItemListModel(layer);
    m_rows->setCategories(visible);

    // The selection card and the clean action, whenever anything in the result is removable.
    if (m_model->scan().removableCount() > 0) {
        // The condition asks the scan and not the visible rows, so this card can stand above the
        // empty state when a filter hides everything.
        auto* card = wideCard(16, layer);
        auto* row = new QWidget(card);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* summary = new QWidget(row);
        auto* summaryColumn = Layouting::Column{}.spacing(2).attachTo(summary);
        summaryColumn->addWidget(new ThemedText(
            Eyebrow::text(QStringLiteral("Selected")), Eyebrow::font(),
            [](const ThemeColors& c) { return Eyebrow::color(c); }, summary));
        // The texts below start empty; here they only get their place and style, and the members
        // let them be filled in later.
        m_selectedText = new ThemedText(QString(), AppFont::monoLarge(), &ThemeColors::fg, summary,
                                        ThemedText::Wrap::singleLine);
        m_ofText = new ThemedText(QString(), AppFont::caption(), &ThemeColors::muted, summary);
        m_hiddenNote = new ThemedText(
            QString(), AppFont::caption(), [](const ThemeColors& c) { return c.warn; }, summary);
        summaryColumn->addWidget(m_selectedText);
        summaryColumn->addWidget(m_ofText);
        summaryColumn->addWidget(m_hiddenNote);
        auto* buttons = new QWidget(summary);
        auto* buttonsRow = Layouting::Row{}.spacing(8).margins(0, 4, 0, 0).attachTo(buttons);
        m_selectVisible =
            new ThemedButton(QStringLiteral("Select All visible"), ButtonStyle::ghost, buttons);
        m_selectNone = new ThemedButton(QStringLiteral("Select None"), ButtonStyle::ghost, buttons);
        connect(m_selectVisible, &QAbstractButton::clicked, m_model,
                &ScanSectionPageModel::selectAllVisible);
        connect(m_selectNone, &QAbstractButton::clicked, m_model, [model] {
            if (model)
                model->scan().selectNone();
        });
        buttonsRow->addWidget(m_selectVisible);
        buttonsRow->addWidget(m_selectNone);
        buttonsRow->addStretch(1);
        summaryColumn->addWidget(buttons);
        // The summary takes all the spare width, which keeps the button at the right edge, level
        // with the bottom of the summary.
        rowLayout->addWidget(summary, 1);
        m_cleanButton = new ThemedButton(m_model->cleanVerb() + QStringLiteral("\u2026"),
                                         ButtonStyle::primary, row);
        m_cleanButton->setProminent(true);
        m_cleanButton->setDesignWidth(200);
        connect(m_cleanButton, &QAbstractButton::clicked, m_model,
                &ScanSectionPageModel::attemptClean);
        rowLayout->addWidget(m_cleanButton, 0, Qt::AlignBottom);
        card->contentLayout()->addWidget(row);
        layout->addWidget(card);
    }

    // The chips were added above this point, so the way back to "All" stays on screen. No list is
    // made here, and m_rows exists without rows.
    if (visible.empty()) {
        auto* card = wideCard(16, layer);
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("No items match this filter"),
             QStringLiteral("Nothing in ") + qs(title(m_model->section())) +
                 QStringLiteral(" is of that kind. Pick \u201cAll\u201d to see everything the "
                                "scan found."),
             std::string("line.3.horizontal.decrease.circle")},
            card));
        layout->addWidget(card);
    } else {
        auto* card = wideCard(8, layer);
        auto* list = new ScanItemListView(card);
        m_list = list;
        list->setObjectName(QStringLiteral("ScanItemList"));
        list->setAccessibleName(QStringLiteral("Found items"));
        // The model and the delegate come before setVisibleRows, which measures rows through both;
        // without a model it could set no height.
        list->setModel(m_rows);
        // The delegate keeps references to both models and reads them at every paint and
        // measurement, so they have to live as long as the list is shown.
        list->setItemDelegate(new ScanItemDelegate(*m_rows, *m_model, list));
        // The view's own selection is off because the scan holds the real one; a second, separate
        // selection could disagree with the switches.
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFrameShape(QFrame::NoFrame);
        // Rows differ in height when descriptions wrap, and scrolling by whole rows would jump by
        // uneven steps.
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->viewport()->setAutoFillBackground(false);
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list->setVisibleRows(12);
        // A local copy ties the handler to the rows made for this list, even if m_rows is later
        // pointed at another model.
        ScanItemListModel* rowsModel = m_rows;
        // Every way to turn a row ends here: a click, a key and a screen reader's toggle. An item
        // that is a running application goes to the quit rules, any other item is toggled, and a
        // header turns its whole category. The point tells them apart, as keys and readers send
        // keyPoint.
        list->onClick = [model, rowsModel, list](int row, Qt::KeyboardModifiers modifiers,
                                                 QPoint at) {
            if (!model)
                return;
            if (const auto* item = rowsModel->item(row)) {
                // An open application is quit from its row; its switch stays off until then.
                // A quit this run refuses says why to whoever asks for it, by its control or by
                // the key that turns a row, rather than nothing.
                if (item->kind == ItemKind::application && model->runningApps().isRunning(*item)) {
                    const QRect rect = list->visualRect(rowsModel->index(row));
                    const bool onControl = ScanItemDelegate::runningControlRect(rect).contains(at);
                    // Where no quit can be made from here, the row already says that the
                    // application must be quit first, so the click does nothing more.
                    if (!model->canQuitHere())
                        return;
                    if (const auto refusal = model->quitRefusal()) {
                        if (onControl || at == ScanItemListView::keyPoint)
                            announceToReader(list, *refusal);
                    } else if (onControl) {
                        // Only a click on the control itself asks for the quit. A key on the row,
                        // or a click elsewhere in it, closes nothing.
                        model->requestQuit(*item);
                    }
                    // Leaves in every running case, so the toggle below is never reached for an
                    // open application.
                    return;
                }
                // The order passed is the one on screen after filter and sort, so a Shift range
                // covers the rows a person sees between its two ends.
                model->scan().toggle(*item, modifiers.testFlag(Qt::ShiftModifier),
                                     rowsModel->visibleOrder());
            } else if (const auto* category = rowsModel->category(row)) {
                // Only the header's select link turns the whole card: a click on its title
                // is too easy to make by accident. A key turns it from anywhere.
                const QRect rect = list->visualRect(rowsModel->index(row));
                if (at != ScanItemListView::keyPoint &&
                    !ScanItemDelegate::selectLinkRect(rect).contains(at))
                    return;
                // A partly selected category becomes fully selected first, and only a full one is
                // cleared, which matches the words of the header's link.
                model->scan().setSelection(!model->scan().isFullySelected(*category), *category);
            }
        };
        // Reads the scan at each call and stores nothing. Once the page model is gone it answers
        // false, and every row reads as unchecked.
        m_rows->setSelectionQuery(
            [model](const ScanItem& item) { return model && model->scan().isSelected(item); });
        // A reader's toggle takes the same path as a key without Shift, so it meets the same rules
        // for running applications and headers.
        connect(m_rows, &ScanItemListModel::toggleRequested, list, [list](int row) {
            if (list->onClick)
                list->onClick(row, Qt::NoModifier, ScanItemListView::keyPoint);
        });
        list->setResizeMode(QListView::Adjust);
        // One column header over the rows, with the rows' own columns: their 8-point inset,
        // the size column and, when anything can be removed, the switch column.
        const bool anyRemovable = std::any_of(visible.begin(), visible.end(), [](const auto& c) {
            // Looks at the visible rows, not the whole scan: the "Remove" title appears only when
            // a row in this list has a switch.
            return std::any_of(c.items.begin(), c.items.end(),
                               [](const ScanItem& i) { return i.isRemovable; });
        });
        // A column without a title keeps its width, 96 - 12 = 84 for the size and 64 - 12 = 52 for
        // the switch, so the header is divided the same way whether or not titles are shown.
        std::vector<MonoColumn> columns{MonoColumn(QStringLiteral("Item"))};
        columns.emplace_back(sized ? QStringLiteral("Size") : QString(),
                             ScanItemDelegate::sizeColumn - 12, Qt::AlignRight);
        if (anyRemovable)
            columns.emplace_back(QStringLiteral("Remove"), ScanItemDelegate::switchColumn - 12,
                                 Qt::AlignRight);
        else
            columns.emplace_back(QString(), ScanItemDelegate::switchColumn - 12, Qt::AlignRight);
        auto* columnRow = new QWidget(card);
        auto* columnLayout = new QHBoxLayout(columnRow);
        // The left margin of 40 is where the delegate starts an item's name: an inset of 8 and 32
        // for the icon. Changing either there means changing it here.
        columnLayout->setContentsMargins(8 + 32, 0, 8, 0);
        auto* columnHeader = new MonoColumnHeader(std::move(columns), columnRow);
        columnHeader->setObjectName(QStringLiteral("ScanColumnHeader"));
        columnLayout->addWidget(columnHeader);
        card->contentLayout()->addWidget(columnRow);
        card->contentLayout()->addWidget(list);
        if (m_model->section() == Section::applications) {
            // How a quit went, or why none can be made, under the rows it concerns.
            QPointer<ScanSectionPageModel> page(m_model);
            m_quitNote = new ThemedText(
                QString(), AppFont::caption(),
                [page](const ThemeColors& c) {
                    // The tone counts only while there is a note. Anything else, a refusal
                    // included, takes the warning colour.
                    const bool done =
                        page && page->runningApps().note() &&
                        page->runningApps().noteTone() == RunningAppsModel::NoteTone::done;
                    return done ? c.muted : c.warn;
                },
                card);
            m_quitNote->setObjectName(QStringLiteral("QuitNote"));
            // Hidden until there is something to say, so that an empty line takes no room under
            // the list.
            m_quitNote->hide();
            card->contentLayout()->addWidget(m_quitNote);
        }
        layout->addWidget(card);
    }

    if (!m_model->feed().skippedScopes().empty()) {
        // One sentence per skipped scope, in the feed's order: an id of "A" with the reason "no
        // access" reads "Not counted: A — no access." The card is left out when nothing was
        // skipped.
        QStringList notes;
        for (const auto& s : m_model->feed().skippedScopes())
            notes << QStringLiteral("Not counted: ") + QString::fromStdString(s.id) +
                         QStringLiteral(" \u2014 ") + QString::fromStdString(s.reason) +
                         QStringLiteral(".");
        layout->addWidget(new PlatformNoteCard(PlatformNoteCard::countingTitle, notes, layer));
    }
    // Added on every path, so the section's notes stand under the list and under the empty state
    // alike.
    layout->addWidget(new PlatformNoteCard(QStringLiteral("How this page works"),
                                           SectionResults::platformNotes(m_model->section()),
                                           layer));
    return layer;
}

} // namespace varnelle
