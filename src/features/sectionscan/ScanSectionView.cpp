#include "features/sectionscan/ScanSectionView.h"

#include "core/scan/SafeCleanClassifier.h"
#include "core/scan/ScanEventCopy.h"
#include "core/settings/AppConfig.h"
#include "core/text/ByteCountFormatting.h"
#include "features/sectionscan/InstalledAppCard.h"
#include "features/sectionscan/InstalledAppIcon.h"
#include "features/sectionscan/InstalledAppList.h"
#include "features/sectionscan/ScanItemListModel.h"
#include "monitor/RunningAppsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/CleanNotices.h"
#include "shell/ScanRunModel.h"
#include "ui/controls/AccentProgressBar.h"
#include "ui/sheets/AccessRequestFlow.h"
#include "ui/sheets/AccessRequestSheet.h"
#include "ui/theme/AppFont.h"
#include "ui/controls/ChapterTile.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/sheets/CleanupReviewSheet.h"
#include "ui/surfaces/Divider.h"
#include "ui/controls/EmptyState.h"
#include "ui/text/Eyebrow.h"
#include "ui/accessibility/FocusKeeper.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/text/OutsideText.h"
#include "ui/sheets/PageLifetime.h"
#include "ui/surfaces/PaintKit.h"
#include "ui/controls/SectionHeader.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/TextFieldStyle.h"
#include "ui/theme/ThemeColors.h"
#include "ui/controls/ThemedButton.h"
#include "ui/text/ThemedText.h"
#include "ui/scan/AdvancedLayerWidgets.h"
#include "ui/scan/OrbDock.h"
#include "ui/scan/PageMode.h"
#include "ui/scan/SectionScanState.h"
#include "ui/scan/SectionScanVisual.h"
#include "ui/scan/VerdictCard.h"
#include "ui/scan/VerdictVisuals.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnelle {

namespace {

using Content = ScanSectionModel::Content;

QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString bytesText(std::int64_t bytes)
{
    return QString::fromStdString(formattedBytes(bytes));
}

ThemedText::ColorRole fg()
{
    return [](const ThemeColors& c) { return c.fg; };
}
ThemedText::ColorRole muted()
{
    return [](const ThemeColors& c) { return c.muted; };
}

ThemedText* text(const QString& words, const QFont& font, ThemedText::ColorRole color,
                 QWidget* parent, ThemedText::Wrap wrap = ThemedText::Wrap::wrap,
                 Qt::Alignment alignment = Qt::AlignLeft)
{
    return new ThemedText(words, font, std::move(color), parent, wrap, alignment);
}

// A glass card whose content rows take its whole width (a row that should keep to the
// leading edge is added with addContent()).
GlassCard* wideCard(double padding = 16, QWidget* parent = nullptr)
{
    auto* card = new GlassCard(12, padding, parent);
    card->contentLayout()->setAlignment(Qt::Alignment());
    return card;
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

std::size_t itemCount(const std::vector<ScanCategory>& categories)
{
    std::size_t n = 0;
    for (const auto& c : categories)
        n += c.items.size();
    return n;
}

// The verdict's picture: a ring of segments or a status ring, by section.
QWidget* verdictVisual(Section section, const std::vector<ScanCategory>& categories,
                       std::int64_t reclaimable, const ThemeColors& colors)
{
    using SectionResults::palette;
    std::vector<VerdictSegment> segments;
    auto perCategory = [&](auto value) {
        int i = 0;
        for (const auto& c : categories) {
            segments.push_back({QString::fromStdString(c.id), QString::fromStdString(c.title),
                                static_cast<double>(std::max<std::int64_t>(0, value(c))),
                                palette(i++, colors)});
        }
    };
    std::int64_t all = 0;
    for (const auto& c : categories)
        all += c.totalBytes();

    if (section == Section::cloudCleanup) {
        perCategory([](const ScanCategory& c) { return c.totalBytes(); });
        return new VerdictDonut(segments, PageLayer::visualSmall, bytesText(all),
                                QStringLiteral("cached locally"));
    }
    if (section == Section::applications) {
        auto apps = InstalledAppList::applications(categories);
        std::stable_sort(apps.begin(), apps.end(),
                         [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
        std::int64_t rest = 0;
        for (std::size_t i = 0; i < apps.size(); ++i) {
            if (i < 4)
                segments.push_back({QString::fromStdString(apps[i].id),
                                    QString::fromStdString(apps[i].displayName),
                                    static_cast<double>(apps[i].bytes),
                                    palette(static_cast<int>(i), colors)});
            else
                rest += apps[i].bytes;
        }
        if (rest > 0)
            segments.push_back({QStringLiteral("rest"), QStringLiteral("everything else"),
                                static_cast<double>(rest), colors.border});
        return new VerdictDonut(segments, PageLayer::visualMedium, QString::number(apps.size()),
                                apps.size() == 1 ? QStringLiteral("app") : QStringLiteral("apps"));
    }
    if (section == Section::protection) {
        std::int64_t threats = 0;
        for (const auto& c : categories)
            for (const auto& i : c.items)
                threats += i.kind == ItemKind::threat ? 1 : 0;
        const bool clear = threats == 0;
        return new VerdictStatusRing(
            clear ? 1.0 : 0.35, clear ? colors.success : colors.warn,
            clear ? "checkmark.shield.fill" : "exclamationmark.shield.fill",
            QString::number(threats),
            threats == 1 ? QStringLiteral("suspicious item") : QStringLiteral("suspicious items"),
            PageLayer::visualMedium);
    }
    if (!notScanned(categories).empty() && reclaimable == 0)
        return new VerdictStatusRing(0, colors.warn, "photo.on.rectangle.angled",
                                     QStringLiteral("\u2014"), QStringLiteral("Not scanned"),
                                     PageLayer::visualLarge);
    if (section == Section::cleanup) {
        if (const auto safe = SafeCleanClassifier::safeBytes(categories); safe >= 1) {
            perCategory([](const ScanCategory& c) { return SafeCleanClassifier::safeBytes({c}); });
            return new VerdictDonut(segments, PageLayer::visualLarge, bytesText(safe),
                                    QStringLiteral("safe to clean"));
        }
    }
    perCategory([](const ScanCategory& c) { return c.reclaimableBytes(); });
    return new VerdictDonut(segments, PageLayer::visualLarge, bytesText(reclaimable),
                            QStringLiteral("can be removed"));
}

// Drawn for an application whose icon the icon theme cannot give.
const std::string appFallbackSymbol = "square.grid.2x2";

// The search field of the biggest-apps card, drawn in the page's palette.
class SearchField : public QLineEdit {
public:
    explicit SearchField(QWidget* parent) : QLineEdit(parent) { restyle(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QLineEdit::changeEvent(event);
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
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors().border); }
};

// A click on a row's switch, with Shift extending from the last clicked item; Space or Return
// turns the current row's switch the same way. The current row is drawn with the focus ring
// while the keyboard is in the list.
class ItemListView : public QListView {
public:
    explicit ItemListView(QWidget* parent) : QListView(parent), m_ring(new FocusRing(this)) {}
    std::function<void(int row, Qt::KeyboardModifiers, QPoint)> onClick;
    bool showsCurrentRow() const { return m_ring->isShown(); }
    // Where a key turns a row: nowhere near a running application's quit control.
    static constexpr QPoint keyPoint{-1, -1};

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const auto index = indexAt(event->position().toPoint());
        if (index.isValid() && event->button() == Qt::LeftButton && onClick)
            onClick(index.row(), event->modifiers(), event->position().toPoint());
        QListView::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            if (currentIndex().isValid() && onClick) {
                onClick(currentIndex().row(), event->modifiers(), keyPoint);
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QListView::keyPressEvent(event);
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QListView::currentChanged(current, previous);
        viewport()->update(); // the ring moves with the current row
    }

private:
    FocusRing* m_ring;
};

} // namespace

// --- Rows of the advanced list ---

namespace {
constexpr double switchColumn = 56;
constexpr double sizeColumn = 96;
constexpr double runningColumn = 170;
} // namespace

ScanItemDelegate::ScanItemDelegate(const ScanItemListModel& rows, const ScanSectionModel& page,
                                   QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows), m_page(page)
{
}

QRectF ScanItemDelegate::runningControlRect(const QRect& row)
{
    const QRectF r = QRectF(row).adjusted(8, 0, -8, 0);
    return {r.right() - switchColumn - sizeColumn - runningColumn, r.top(), runningColumn,
            r.height()};
}

QRectF ScanItemDelegate::selectLinkRect(const QRect& row)
{
    const QRectF r = QRectF(row).adjusted(8, 0, -8, 0);
    return {r.right() - sizeColumn - switchColumn, r.top() + 24, sizeColumn + switchColumn, 16};
}

QSize ScanItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Rows span the list's whole width, whatever width the view asked about.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return {view ? view->viewport()->width() : option.rect.width(), rowHeight};
}

void ScanItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const auto& colors = themeColors(option.widget);
    const QRectF r = QRectF(option.rect).adjusted(8, 0, -8, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const int row = index.row();
    const auto* category = m_rows.category(row);
    if (!category) {
        p->restore();
        return;
    }
    auto elided = [&](const QString& s, const QFont& font, double width) {
        return QFontMetricsF(font).elidedText(s, Qt::ElideMiddle, width);
    };
    if (const auto* item = m_rows.item(row)) {
        const auto& scan = m_page.scan();
        const bool removable = item->isRemovable;
        const bool isApp = item->kind == ItemKind::application;
        const bool running = isApp && m_page.runningApps().isRunning(*item);
        p->setOpacity(removable || !isApp ? 1.0 : 0.5);
        const QIcon appIcon = isApp ? installedAppIcon(item->path) : QIcon();
        if (!appIcon.isNull())
            appIcon.paint(p, QRect(static_cast<int>(r.left()) - 4,
                                   static_cast<int>(r.center().y()) - 14, 28, 28));
        else
            SymbolCatalog::paint(*p, QRectF(r.left(), r.center().y() - 9, 18, 18),
                                 isApp ? appFallbackSymbol : symbolName(item->kind),
                                 colors.accentText);
        const double textLeft = r.left() + 32;
        const double textWidth =
            r.width() - 32 - sizeColumn - switchColumn - 12 - (running ? runningColumn : 0);
        p->setFont(AppFont::body());
        p->setPen(colors.fg);
        p->drawText(QRectF(textLeft, r.top() + 6, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    elided(QString::fromStdString(item->displayName), AppFont::body(), textWidth));
        p->setFont(AppFont::caption());
        p->setPen(colors.muted);
        p->drawText(QRectF(textLeft, r.top() + 24, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(AppFont::caption())
                        .elidedText(ScanItemListModel::secondLine(*category, item),
                                    ScanItemListModel::secondLineElision(*item), textWidth));
        p->setFont(AppFont::mono());
        p->setPen(item->isSizeMeasured ? colors.muted : colors.faint);
        p->drawText(QRectF(r.right() - switchColumn - sizeColumn, r.top(), sizeColumn, r.height()),
                    Qt::AlignRight | Qt::AlignVCenter,
                    item->isSizeMeasured ? bytesText(item->bytes) : q(ScanEventCopy::calculating));
        if (running) {
            // An open application cannot go to the Trash: its row offers the quit, and its
            // switch cannot be turned until then.
            const QRectF control = runningControlRect(option.rect);
            p->setFont(AppFont::caption());
            if (m_page.canQuitHere()) {
                const bool quitting = m_page.runningApps().quitting().contains(item->id) ||
                                      m_page.quitRefusal().has_value();
                const QString words =
                    m_page.runningApps().quitting().contains(item->id)
                        ? QStringLiteral("Quitting\u2026")
                        : QStringLiteral("Quit ") + QString::fromStdString(item->displayName);
                const QRectF pill = control.adjusted(8, 11, 0, -11);
                p->setPen(QPen(quitting ? colors.border : colors.accentRing, 1));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
                p->setPen(quitting ? colors.faint : colors.accentText);
                p->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                            elided(words, AppFont::caption(), pill.width() - 16));
            } else {
                p->setPen(colors.warn);
                p->drawText(control.adjusted(8, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                            QStringLiteral("Running \u2014 quit it first"));
            }
        }
        if (removable) {
            const bool on = scan.selection().contains(item->id);
            const QRectF track(r.right() - 36, r.center().y() - 10, 36, 20);
            p->setPen(Qt::NoPen);
            if (running)
                p->setOpacity(0.4);
            p->setBrush(on ? colors.accent : colors.border);
            p->drawRoundedRect(track, 10, 10);
            p->setBrush(Qt::white);
            p->drawEllipse(
                QRectF(on ? track.right() - 18 : track.left() + 2, track.top() + 2, 16, 16));
        }
        p->setOpacity(1);
        p->setPen(QPen(colors.border, 1));
        p->drawLine(QPointF(textLeft, r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
    } else {
        SymbolCatalog::paint(*p, QRectF(r.left(), r.center().y() - 10, 20, 20), category->iconName,
                             colors.accentText);
        p->setFont(AppFont::subhead());
        p->setPen(colors.fg);
        const double left = r.left() + 30;
        p->drawText(
            QRectF(left, r.top() + 4, r.width() * 0.5, 20), Qt::AlignLeft | Qt::AlignVCenter,
            elided(QString::fromStdString(category->title), AppFont::subhead(), r.width() * 0.5));
        if (category->subtitle) {
            p->setFont(AppFont::caption());
            p->setPen(colors.muted);
            p->drawText(QRectF(left, r.top() + 24, r.width() * 0.5, 16),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetricsF(AppFont::caption())
                            .elidedText(QString::fromStdString(*category->subtitle), Qt::ElideRight,
                                        r.width() * 0.5));
        }
        p->setFont(AppFont::mono());
        p->setPen(colors.muted);
        std::int64_t bytes = 0;
        for (const auto& i : category->items)
            bytes += i.bytes;
        // The size stands in the items' size column on the title's line; the select link
        // sits under it, on the subtitle's line, so the two never cross.
        p->drawText(QRectF(r.right() - switchColumn - sizeColumn, r.top() + 4, sizeColumn, 20),
                    Qt::AlignRight | Qt::AlignVCenter, bytesText(bytes));
        const bool anyRemovable = std::any_of(category->items.begin(), category->items.end(),
                                              [](const ScanItem& i) { return i.isRemovable; });
        if (anyRemovable) {
            p->setFont(AppFont::caption());
            p->setPen(colors.accentText);
            p->drawText(selectLinkRect(option.rect), Qt::AlignRight | Qt::AlignVCenter,
                        m_page.scan().isFullySelected(*category) ? QStringLiteral("Select none")
                                                                 : QStringLiteral("Select all"));
        }
        p->setPen(QPen(colors.border, 1));
        p->drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
    }
    const auto* view = dynamic_cast<const ItemListView*>(option.widget);
    if (view && view->showsCurrentRow() && view->currentIndex() == index)
        PaintKit::drawFocusRing(*p, QRectF(option.rect).adjusted(2, 2, -2, -2), 8,
                                colors.accentText);
    p->restore();
}

// --- The page ---

QString ScanSectionView::cleanVerbFor(Section section)
{
    switch (section) {
    case Section::protection:
        return QStringLiteral("Resolve");
    case Section::clutter:
        return QStringLiteral("Remove");
    case Section::applications:
        return QStringLiteral("Uninstall");
    default:
        return QStringLiteral("Clean");
    }
}

ScanSectionView::ScanSectionView(Section section, AppEnvironment& env, QString cleanVerb,
                                 QWidget* parent)
    : ThemedWidget(parent), m_model(new ScanSectionModel(section, env, std::move(cleanVerb), this))
{
    setObjectName(QStringLiteral("ScanSectionView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(16);

    auto* header = new SectionHeader(section, this);
    header->setModeControl(new PageModeToggle(&m_model->pageMode(), header));
    m_rescan = new ThemedButton(QStringLiteral("Rescan"), ButtonStyle::secondary, header);
    connect(m_rescan, &QAbstractButton::clicked, m_model, &ScanSectionModel::rescan);
    header->addTrailing(m_rescan);
    page->addWidget(header);

    auto* body = new QWidget(this);
    m_column = column(body, 12);
    page->addWidget(body);
    page->addStretch(1);

    m_orb = new OrbIntentPublisher(this, &env.scanRun().intents(), m_model->orbIntent());
    m_accessHost = new AccessRequestSheetHost(this, &m_model->access(), section,
                                              [&env] { return env.accessProvider(); });
    m_celebration = new CleanupCelebration(this, ReviewPromptPolicy(env.services().defaults));

    connect(m_model, &ScanSectionModel::changed, this, &ScanSectionView::sync);
    connect(m_model, &ScanSectionModel::feedChanged, this, [this] {
        if (m_model->content() == Content::scanning)
            rebuildScanning();
    });
    connect(m_model, &ScanSectionModel::reviewRequested, this, &ScanSectionView::openReview);
    connect(m_model, &ScanSectionModel::appSearchChanged, this, &ScanSectionView::fillApps);
    connect(m_model, &ScanSectionModel::celebrationChanged, this,
            &ScanSectionView::syncCelebration);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_model->applicationBecameActive();
    });

    // The advanced layer's selection keys, live only while nothing else holds the page.
    auto* all = new QShortcut(QKeySequence::SelectAll, this);
    connect(all, &QShortcut::activated, this, [this] {
        if (m_model->content() == Content::advanced && m_model->shortcutsLive())
            m_model->selectAllVisible();
    });
    auto* none = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(none, &QShortcut::activated, this, [this] {
        if (m_model->content() == Content::advanced && m_model->shortcutsLive())
            m_model->scan().selectNone();
    });
    sync();
}

ScanSectionView::~ScanSectionView() = default;

void ScanSectionView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    m_model->appeared();
}

void ScanSectionView::hideEvent(QHideEvent* event)
{
    m_model->disappeared();
    ThemedWidget::hideEvent(event);
}

void ScanSectionView::sync()
{
    m_orb->setIntent(m_model->orbIntent());
    m_rescan->setVisible(m_model->results() != nullptr);
    m_rescan->setEnabled(!m_model->scan().isCleaning());

    const auto content = m_model->content();
    std::size_t categories = 0, items = 0;
    if (const auto* r = m_model->results()) {
        categories = r->size();
        items = itemCount(*r);
    }
    const Signature signature{static_cast<int>(content),
                              m_model->filter(),
                              m_model->sort(),
                              categories,
                              items,
                              m_model->scan().totalReclaimableBytes(),
                              m_model->shownError(),
                              static_cast<int>(m_model->access().missing().size())};
    if (signature != m_shown) {
        m_shown = signature;
        rebuild();
    } else {
        refreshLight();
    }
    showRecovery();
}

void ScanSectionView::rebuild()
{
    const FocusKeeper keeper(this); // a chip or switch used by keyboard keeps the keyboard
    m_list = nullptr;
    m_rows = nullptr;
    m_selectedText = m_ofText = m_hiddenNote = m_quitNote = nullptr;
    m_cleanButton = m_selectVisible = m_selectNone = nullptr;
    m_appsCard = nullptr;
    m_appRows = nullptr;
    m_appSearch = nullptr;
    m_appsAll = nullptr;
    // The old layer may hold the chip or button whose click asked for this rebuild: it leaves
    // the page now and is deleted once that click has been delivered.
    PageLifetime::retire(m_banner);
    m_banner = nullptr;
    PageLifetime::retire(m_content);
    m_content = nullptr;

    if (m_model->shownError()) {
        m_banner = buildBanner();
        m_column->addWidget(m_banner);
    }
    const auto content = m_model->content();
    if (content == Content::scanning)
        m_content = buildScanning();
    else if (content == Content::simple)
        m_content = buildSimple(*m_model->results());
    else if (content == Content::advanced)
        m_content = buildAdvanced(*m_model->results());
    else
        m_content = buildMessage(content);
    m_column->addWidget(m_content);
    refreshLight();
    if (isVisible()) {
        m_content->show();
        if (m_banner)
            m_banner->show();
    }
    keeper.restore();
    if (content == Content::advanced && m_model->pendingScrollTarget()) {
        if (const auto row = m_rows->headerRow(*m_model->pendingScrollTarget()))
            m_list->scrollTo(m_rows->index(*row), QAbstractItemView::PositionAtTop);
        m_model->consumePendingScroll();
    }
}

void ScanSectionView::rebuildScanning()
{
    if (!m_content)
        return;
    auto* replacement = buildScanning();
    delete m_column->replaceWidget(m_content, replacement);
    PageLifetime::retire(m_content);
    m_content = replacement;
}

void ScanSectionView::refreshLight()
{
    auto& scan = m_model->scan();
    if (m_rows)
        m_rows->selectionChanged();
    if (m_list)
        m_list->viewport()->update();
    if (m_selectedText) {
        m_selectedText->setText(bytesText(scan.selectedBytes()));
        m_ofText->setText(QStringLiteral("of ") + bytesText(scan.totalReclaimableBytes()) +
                          QStringLiteral(" reclaimable"));
        const auto visible = m_rows ? m_rows->visibleOrder() : std::vector<ScanItem>{};
        const auto note =
            ScanSelection::hiddenNote(ScanSelection::hiddenCount(scan.selectedItems(), visible));
        m_hiddenNote->setText(note ? QString::fromStdString(*note) : QString());
        m_hiddenNote->setVisible(note.has_value());
        const bool anyRemovable = std::any_of(visible.begin(), visible.end(),
                                              [](const ScanItem& i) { return i.isRemovable; });
        m_selectVisible->setEnabled(anyRemovable);
        m_selectNone->setEnabled(!scan.selectedItems().empty());
    }
    if (m_cleanButton)
        m_cleanButton->setEnabled(!scan.selectedItems().empty() && !scan.isCleaning());
    if (m_quitNote) {
        const auto& running = m_model->runningApps();
        QString note;
        if (running.note())
            note = QString::fromStdString(*running.note());
        else if (const auto refusal = m_model->quitRefusal(); refusal && !running.running().empty())
            note = *refusal;
        m_quitNote->setText(note);
        m_quitNote->setVisible(!note.isEmpty());
    }
    fillApps();
}

QWidget* ScanSectionView::buildBanner()
{
    auto* card = wideCard();
    auto* row = new QWidget(card);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(
        new SymbolView(
            "exclamationmark.triangle.fill", 16, [](const ThemeColors& c) { return c.warn; }, row),
        0, Qt::AlignTop);
    layout->addWidget(text(QString::fromStdString(m_model->shownError().value_or("")),
                           AppFont::body(), fg(), row),
                      1);
    auto* dismiss = new ThemedButton(QStringLiteral("Dismiss"), ButtonStyle::ghost, row);
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    connect(dismiss, &QAbstractButton::clicked, m_model, &ScanSectionModel::dismissError);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    card->contentLayout()->addWidget(row);
    return card;
}

QWidget* ScanSectionView::buildScanning()
{
    m_liveApps = nullptr;
    const Section section = m_model->section();
    auto* card = wideCard();
    auto* head = new QWidget(card);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new SectionScanVisual(section, SectionScanState::active(),
                                         SectionTint::color(section, colors()), 84, head));
    auto* words = new QWidget(head);
    auto* wordsColumn = column(words, 4);
    wordsColumn->addStretch(1);
    wordsColumn->addWidget(text(SectionScanCopy::headline(section),
                                AppFont::system(21, QFont::DemiBold), fg(), words));
    wordsColumn->addWidget(
        text(SectionScanCopy::working(section), AppFont::caption(), muted(), words));
    wordsColumn->addStretch(1);
    row->addWidget(words, 1);
    head->setAccessibleName(q(title(section)) + QStringLiteral(", being checked now. ") +
                            SectionScanCopy::working(section));
    card->contentLayout()->addWidget(head);

    if (const auto* scanning = std::get_if<SectionScanModel::Scanning>(&m_model->scan().phase());
        scanning && scanning->progress > 0) {
        auto* progress = new AccentProgressBar(
            {.fill = AccentProgressBar::Fill::solid, .track = &ThemeColors::border},
            scanning->progress, card);
        progress->setAccessibleName(QStringLiteral("Scan progress"));
        card->addContent(progress);
    }

    const auto shown = m_model->feed().shownCategories();
    if (!shown.empty()) {
        card->addContent(text(
            Eyebrow::text(q(ScanEventCopy::findingItems)), Eyebrow::font(),
            [](const ThemeColors& c) { return Eyebrow::color(c); }, card));
        for (const auto& c : shown) {
            auto* line = new QWidget(card);
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(0, 0, 0, 0);
            lineRow->setSpacing(12);
            lineRow->addWidget(new SymbolView(
                c.iconName, 15, [](const ThemeColors& t) { return t.accentText; }, line,
                QSize(24, 24)));
            auto* texts = new QWidget(line);
            auto* textsColumn = column(texts, 1);
            textsColumn->addWidget(text(QString::fromStdString(c.title), AppFont::body(), fg(),
                                        texts, ThemedText::Wrap::singleLine));
            textsColumn->addWidget(
                text(QString::fromStdString(ScanEventCopy::liveDetail(c.itemCount, c.bytes, false)),
                     AppFont::caption(), muted(), texts, ThemedText::Wrap::singleLine));
            lineRow->addWidget(texts, 1);
            card->addContent(line);
        }
        // The applications found so far, each on a small card of its own.
        if (m_model->section() == Section::applications && !m_model->feed().items().empty()) {
            card->contentLayout()->addWidget(new Divider(card));
            auto* grid = new InstalledAppGrid(m_model->feed().items(), card);
            grid->setAccessibleName(QStringLiteral("Apps found so far"));
            card->contentLayout()->addWidget(grid);
            m_liveApps = grid;
        }
    }
    return card;
}

QWidget* ScanSectionView::buildSimple(const std::vector<ScanCategory>& categories)
{
    const Section section = m_model->section();
    auto* layer = new QWidget;
    auto* layout = column(layer, 16);
    const auto verdict = SectionResults::verdict(section, categories);
    QPointer<ScanSectionModel> model(m_model);
    layout->addWidget(new VerdictCard(
        verdict.headline, verdict.support, std::nullopt, PageLayer::advancedRouteTitle,
        [model] {
            if (model)
                model->pageMode().setMode(PageMode::advanced);
        },
        verdictVisual(section, categories, m_model->scan().totalReclaimableBytes(), colors()),
        layer));

    std::vector<ChapterTileContent> specs;
    for (const auto& tile : SectionResults::tiles(categories)) {
        const std::string id = tile.categoryId;
        specs.emplace_back(QString::fromStdString(tile.categoryId), tile.name, tile.value,
                           tile.fraction, tile.fact,
                           tile.notScanned ? colors().warn
                                           : SectionResults::palette(tile.position, colors()),
                           tile.hint, [model, id] {
                               if (model)
                                   model->openChapter(id);
                           });
    }
    layout->addWidget(new ChapterTileGrid(std::move(specs), layer));

    if (section == Section::applications)
        if (auto* card = buildAppsCard(categories))
            layout->addWidget(card);
    return layer;
}

QWidget* ScanSectionView::buildAppsCard(const std::vector<ScanCategory>& categories)
{
    m_apps = InstalledAppList::applications(categories);
    if (m_apps.empty())
        return nullptr;
    QPointer<ScanSectionModel> model(m_model);
    m_appsCard = wideCard(16);
    auto* head = new QWidget(m_appsCard);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    headRow->addWidget(text(QStringLiteral("Your biggest apps"), AppFont::subhead(), fg(), head,
                            ThemedText::Wrap::singleLine),
                       0, Qt::AlignVCenter);
    headRow->addStretch(1);
    m_appSearch = new SearchField(head);
    m_appSearch->setObjectName(QStringLiteral("AppSearch"));
    m_appSearch->setPlaceholderText(QStringLiteral("Search apps"));
    m_appSearch->setAccessibleName(QStringLiteral("Search installed apps"));
    m_appSearch->setFixedWidth(220);
    m_appSearch->setText(m_model->appSearch());
    connect(m_appSearch, &QLineEdit::textChanged, m_model, &ScanSectionModel::setAppSearch);
    headRow->addWidget(m_appSearch, 0, Qt::AlignVCenter);
    m_appsCard->contentLayout()->addWidget(head);

    // The first category holding an application is where the full list opens.
    std::optional<std::string> firstAppCategory;
    for (const auto& c : categories)
        if (!firstAppCategory && std::any_of(c.items.begin(), c.items.end(), [](const auto& i) {
                return i.kind == ItemKind::application;
            }))
            firstAppCategory = c.id;
    m_appsAll = new ThemedButton(QString(), ButtonStyle::secondary, m_appsCard);
    connect(m_appsAll, &QAbstractButton::clicked, m_model, [model, firstAppCategory] {
        if (model)
            model->openChapter(firstAppCategory);
    });
    m_appsShown.reset();
    fillApps();
    m_appsCard->addContent(m_appsAll);
    return m_appsCard;
}

void ScanSectionView::fillApps()
{
    if (!m_appsCard)
        return;
    const auto& running = m_model->runningApps();
    const QString& query = m_model->appSearch();
    // What the rows show besides the result: the search, the clean, who runs and who quits.
    std::string shownKey = query.toStdString() + '\n' + (m_model->scan().isCleaning() ? "c" : "-") +
                           '\n' + running.note().value_or("") + '\n';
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
    auto* rows = new QWidget(m_appsCard);
    auto* layout = column(rows, 0);
    if (m_appRows) {
        delete m_appsCard->contentLayout()->replaceWidget(m_appRows, rows);
        m_appRows->hide();
        m_appRows->deleteLater();
    } else {
        m_appsCard->contentLayout()->addWidget(rows);
    }
    m_appRows = rows;

    const auto matches =
        InstalledAppList::sortedLargestFirst(InstalledAppList::search(m_apps, query));
    const std::size_t shown =
        std::min(matches.size(), static_cast<std::size_t>(InstalledAppList::simpleTopCount));
    if (shown == 0) {
        auto* empty = text(InstalledAppList::emptyMessage(query, static_cast<int>(m_apps.size())),
                           AppFont::body(), muted(), rows);
        empty->setObjectName(QStringLiteral("AppSearchEmpty"));
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(empty);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        layout->addWidget(simpleAppRow(matches[i], rows));
        if (i + 1 < shown)
            layout->addWidget(new RowRule(rows));
    }
    QString note = running.note() ? QString::fromStdString(*running.note()) : QString();
    if (const auto refusal = m_model->quitRefusal();
        note.isEmpty() && refusal && !running.running().empty())
        note = *refusal;
    if (!note.isEmpty())
        layout->addWidget(text(
            note, AppFont::caption(), [](const ThemeColors& c) { return c.warn; }, rows));
    m_appsAll->setText(
        InstalledAppList::viewAllLabel(static_cast<int>(shown), static_cast<int>(matches.size())));
    rows->show();
}

QWidget* ScanSectionView::simpleAppRow(const ScanItem& app, QWidget* parent)
{
    QPointer<ScanSectionModel> model(m_model);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("AppRow"));
    line->setAccessibleName(InstalledAppList::rowAccessibleLabel(app));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    if (const QIcon icon = installedAppIcon(app.path); !icon.isNull()) {
        auto* picture = new QLabel(line);
        picture->setPixmap(icon.pixmap(36, 36));
        picture->setFixedSize(36, 36);
        row->addWidget(picture);
    } else {
        row->addWidget(new SymbolView(
            appFallbackSymbol, 22, [](const ThemeColors& c) { return c.accentText; }, line,
            QSize(36, 36)));
    }
    auto* names = new QWidget(line);
    auto* namesColumn = column(names, 1);
    namesColumn->addWidget(text(QString::fromStdString(app.displayName), AppFont::body(), fg(),
                                names, ThemedText::Wrap::singleLine));
    namesColumn->addWidget(text(InstalledAppList::updateSourceLabel(app), AppFont::caption(),
                                muted(), names, ThemedText::Wrap::singleLine));
    row->addWidget(names, 1);
    row->addWidget(text(InstalledAppList::sizeLabel(app), AppFont::mono(),
                        app.isSizeMeasured
                            ? muted()
                            : ThemedText::ColorRole([](const ThemeColors& c) { return c.faint; }),
                        line, ThemedText::Wrap::singleLine));
    const bool isRunning = m_model->runningApps().isRunning(app);
    if (isRunning) {
        if (m_model->canQuitHere()) {
            const bool quitting = m_model->runningApps().quitting().contains(app.id);
            auto* quit = new ThemedButton(quitting ? QStringLiteral("Quitting\u2026")
                                                   : QStringLiteral("Quit ") +
                                                         QString::fromStdString(app.displayName),
                                          ButtonStyle::ghost, line);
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
            connect(quit, &QAbstractButton::clicked, m_model, [model, app] {
                if (model)
                    model->quit(app);
            });
            row->addWidget(quit);
        } else {
            row->addWidget(text(
                QStringLiteral("Running \u2014 quit it first"), AppFont::caption(),
                [](const ThemeColors& c) { return c.warn; }, line, ThemedText::Wrap::singleLine));
        }
    }
    if (app.isRemovable) {
        auto* uninstall = new ThemedButton(QStringLiteral("Uninstall"), ButtonStyle::ghost, line);
        uninstall->setAccessibleName(QStringLiteral("Uninstall ") +
                                     QString::fromStdString(app.displayName));
        uninstall->setEnabled(!m_model->scan().isCleaning() && !isRunning);
        connect(uninstall, &QAbstractButton::clicked, m_model, [model, app] {
            if (model)
                model->uninstall(app);
        });
        row->addWidget(uninstall);
    }
    return line;
}

QWidget* ScanSectionView::buildAdvanced(const std::vector<ScanCategory>& categories)
{
    auto* layer = new QWidget;
    auto* layout = column(layer, 16);
    QPointer<ScanSectionModel> model(m_model);

    std::vector<AdvancedFilter> filters;
    for (const auto& chip : SectionResults::filterOptions(categories))
        filters.push_back({QString::fromStdString(chip.id), chip.title, chip.count});
    const std::vector<AdvancedFilter> sorts{{QStringLiteral("size"), QStringLiteral("Largest"), {}},
                                            {QStringLiteral("name"), QStringLiteral("Name"), {}},
                                            {QStringLiteral("kind"), QStringLiteral("Kind"), {}}};
    auto* chips = new AdvancedFilterRow(
        filters,
        {[model] { return model ? QString::fromStdString(model->filter()) : QString(); },
         [model](const QString& id) {
             if (model)
                 model->setFilter(id.toStdString());
         }},
        sorts,
        {[model] { return model ? QString::fromStdString(model->sort()) : QString(); },
         [model](const QString& id) {
             if (model)
                 model->setSort(id.toStdString());
         }},
        layer);
    layout->addWidget(chips);

    const auto visible = m_model->visibleCategories();
    m_rows = new ScanItemListModel(layer);
    m_rows->setCategories(visible);

    // The selection card and the clean action, whenever anything in the result is removable.
    if (m_model->scan().removableCount() > 0) {
        auto* card = wideCard(16, layer);
        auto* row = new QWidget(card);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* summary = new QWidget(row);
        auto* summaryColumn = column(summary, 2);
        summaryColumn->addWidget(text(
            Eyebrow::text(QStringLiteral("Selected")), Eyebrow::font(),
            [](const ThemeColors& c) { return Eyebrow::color(c); }, summary));
        m_selectedText =
            text(QString(), AppFont::monoLarge(), fg(), summary, ThemedText::Wrap::singleLine);
        m_ofText = text(QString(), AppFont::caption(), muted(), summary);
        m_hiddenNote = text(
            QString(), AppFont::caption(), [](const ThemeColors& c) { return c.warn; }, summary);
        summaryColumn->addWidget(m_selectedText);
        summaryColumn->addWidget(m_ofText);
        summaryColumn->addWidget(m_hiddenNote);
        auto* buttons = new QWidget(summary);
        auto* buttonsRow = new QHBoxLayout(buttons);
        buttonsRow->setContentsMargins(0, 4, 0, 0);
        buttonsRow->setSpacing(8);
        m_selectVisible =
            new ThemedButton(QStringLiteral("Select All visible"), ButtonStyle::ghost, buttons);
        m_selectNone = new ThemedButton(QStringLiteral("Select None"), ButtonStyle::ghost, buttons);
        connect(m_selectVisible, &QAbstractButton::clicked, m_model,
                &ScanSectionModel::selectAllVisible);
        connect(m_selectNone, &QAbstractButton::clicked, m_model, [model] {
            if (model)
                model->scan().selectNone();
        });
        buttonsRow->addWidget(m_selectVisible);
        buttonsRow->addWidget(m_selectNone);
        buttonsRow->addStretch(1);
        summaryColumn->addWidget(buttons);
        rowLayout->addWidget(summary, 1);
        m_cleanButton = new ThemedButton(m_model->cleanVerb() + QStringLiteral("\u2026"),
                                         ButtonStyle::primary, row);
        m_cleanButton->setProminent(true);
        m_cleanButton->setDesignWidth(200);
        connect(m_cleanButton, &QAbstractButton::clicked, m_model, &ScanSectionModel::attemptClean);
        rowLayout->addWidget(m_cleanButton, 0, Qt::AlignBottom);
        card->contentLayout()->addWidget(row);
        layout->addWidget(card);
    }

    if (visible.empty()) {
        auto* card = wideCard(16, layer);
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("No items match this filter"),
             QStringLiteral("Nothing in ") + q(title(m_model->section())) +
                 QStringLiteral(" is of that kind. Pick \u201cAll\u201d to see everything the "
                                "scan found."),
             std::string("line.3.horizontal.decrease.circle")},
            card));
        layout->addWidget(card);
    } else {
        auto* card = wideCard(8, layer);
        auto* list = new ItemListView(card);
        m_list = list;
        list->setObjectName(QStringLiteral("ScanItemList"));
        list->setAccessibleName(QStringLiteral("Found items"));
        list->setModel(m_rows);
        list->setItemDelegate(new ScanItemDelegate(*m_rows, *m_model, list));
        list->setUniformItemSizes(true);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->viewport()->setAutoFillBackground(false);
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        const int rows = m_rows->rowCount();
        list->setFixedHeight(std::min(rows, 12) * ScanItemDelegate::rowHeight + 4);
        ScanItemListModel* rowsModel = m_rows;
        list->onClick = [model, rowsModel, list](int row, Qt::KeyboardModifiers modifiers,
                                                 QPoint at) {
            if (!model)
                return;
            if (const auto* item = rowsModel->item(row)) {
                // An open application is quit from its row; its switch stays off until then.
                if (item->kind == ItemKind::application && model->runningApps().isRunning(*item)) {
                    const QRect rect = list->visualRect(rowsModel->index(row));
                    if (model->canQuitHere() &&
                        ScanItemDelegate::runningControlRect(rect).contains(at))
                        model->quit(*item);
                    return;
                }
                model->scan().toggle(*item, modifiers.testFlag(Qt::ShiftModifier),
                                     rowsModel->visibleOrder());
            } else if (const auto* category = rowsModel->category(row)) {
                // Only the header's select link turns the whole card: a click on its title
                // is too easy to make by accident. A key turns it from anywhere.
                const QRect rect = list->visualRect(rowsModel->index(row));
                if (at != ItemListView::keyPoint &&
                    !ScanItemDelegate::selectLinkRect(rect).contains(at))
                    return;
                model->scan().setSelection(!model->scan().isFullySelected(*category), *category);
            }
        };
        m_rows->setSelectionQuery(
            [model](const ScanItem& item) { return model && model->scan().isSelected(item); });
        connect(m_rows, &ScanItemListModel::toggleRequested, list, [list](int row) {
            if (list->onClick)
                list->onClick(row, Qt::NoModifier, ItemListView::keyPoint);
        });
        list->setResizeMode(QListView::Adjust);
        // One column header over the rows, with the rows' own columns: their 8-point inset,
        // the size column and, when anything can be removed, the switch column.
        const bool anyRemovable = std::any_of(visible.begin(), visible.end(), [](const auto& c) {
            return std::any_of(c.items.begin(), c.items.end(),
                               [](const ScanItem& i) { return i.isRemovable; });
        });
        std::vector<MonoColumn> columns{MonoColumn(QStringLiteral("Item"))};
        columns.emplace_back(QStringLiteral("Size"), sizeColumn - 12, Qt::AlignRight);
        if (anyRemovable)
            columns.emplace_back(QStringLiteral("Remove"), switchColumn - 12, Qt::AlignRight);
        else
            columns.emplace_back(QString(), switchColumn - 12, Qt::AlignRight);
        auto* columnRow = new QWidget(card);
        auto* columnLayout = new QHBoxLayout(columnRow);
        columnLayout->setContentsMargins(8 + 32, 0, 8, 0);
        auto* columnHeader = new MonoColumnHeader(std::move(columns), columnRow);
        columnHeader->setObjectName(QStringLiteral("ScanColumnHeader"));
        columnLayout->addWidget(columnHeader);
        card->contentLayout()->addWidget(columnRow);
        card->contentLayout()->addWidget(list);
        if (m_model->section() == Section::applications) {
            // What went wrong with a quit, or why none can be made, under the rows it concerns.
            m_quitNote = text(
                QString(), AppFont::caption(), [](const ThemeColors& c) { return c.warn; }, card);
            m_quitNote->setObjectName(QStringLiteral("QuitNote"));
            m_quitNote->hide();
            card->contentLayout()->addWidget(m_quitNote);
        }
        layout->addWidget(card);
    }

    if (!m_model->feed().skippedScopes().empty()) {
        QStringList notes;
        for (const auto& s : m_model->feed().skippedScopes())
            notes << QStringLiteral("Not counted: ") + QString::fromStdString(s.id) +
                         QStringLiteral(" \u2014 ") + QString::fromStdString(s.reason) +
                         QStringLiteral(".");
        layout->addWidget(new PlatformNoteCard(PlatformNoteCard::countingTitle, notes, layer));
    }
    layout->addWidget(new PlatformNoteCard(QStringLiteral("How this page works"),
                                           SectionResults::platformNotes(m_model->section()),
                                           layer));
    return layer;
}

QWidget* ScanSectionView::buildMessage(Content content)
{
    const Section section = m_model->section();
    QPointer<ScanSectionModel> model(m_model);
    if (content == Content::accessNeeded)
        return new AccessNeededCard(section, m_model->access().missing(), [model] {
            if (model)
                model->requestSectionAccess();
        });
    if (content == Content::waiting) {
        auto* holder = new QWidget;
        auto* layout = column(holder, 0);
        layout->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }, holder),
                          0, Qt::AlignCenter);
        holder->setMinimumHeight(160);
        return holder;
    }
    auto* card = wideCard();
    if (content == Content::error) {
        const auto* error = std::get_if<SectionScanModel::Error>(&m_model->scan().phase());
        card->contentLayout()->addWidget(new EmptyState(
            {EmptyStateContent::Kind::info, QStringLiteral("Varnelle couldn't check this"),
             QString::fromStdString(error ? error->text : ""),
             std::string("exclamationmark.triangle")},
            card));
        auto* retry = new ThemedButton(QStringLiteral("Try again"), ButtonStyle::secondary, card);
        retry->setDesignWidth(160);
        connect(retry, &QAbstractButton::clicked, m_model, &ScanSectionModel::rescan);
        card->contentLayout()->addWidget(retry, 0, Qt::AlignHCenter);
    } else if (content == Content::empty) {
        const auto copy = SectionResults::emptyCopy(section);
        card->contentLayout()->addWidget(
            new EmptyState({EmptyStateContent::Kind::clean, copy.headline, copy.support,
                            std::string(symbolName(section))},
                           card));
    } else if (content == Content::cloudStart) {
        auto* start = new QWidget(card);
        auto* layout = column(start, 12);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->addWidget(new SymbolView(
                              "icloud.and.arrow.down", 40,
                              [](const ThemeColors& c) { return c.accentText; }, start),
                          0, Qt::AlignHCenter);
        layout->addWidget(text(QStringLiteral("Inspect local cloud caches"), AppFont::heading(),
                               fg(), start, ThemedText::Wrap::wrap, Qt::AlignHCenter));
        auto* explain =
            text(QStringLiteral(
                     "Inspect local Dropbox and cloud-drive cache metadata on this computer. This "
                     "is not a cloud-account scan. Manage offline copies in your "
                     "provider\u2019s app; Varnelle does not delete sync databases or "
                     "unsynced working files."),
                 AppFont::body(), muted(), start, ThemedText::Wrap::wrap, Qt::AlignHCenter);
        explain->setMaximumTextWidth(420);
        layout->addWidget(explain);
        auto* button =
            new ThemedButton(QStringLiteral("Inspect local caches"), ButtonStyle::primary, start);
        connect(button, &QAbstractButton::clicked, m_model,
                &ScanSectionModel::startCloudCleanupScan);
        layout->addSpacing(4);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        card->contentLayout()->addWidget(start);
    } else {
        card->contentLayout()->addWidget(new EmptyState(
            EmptyStateContent::unavailable(section, AppConfig::platformLabel), card));
    }
    return card;
}

void ScanSectionView::openReview()
{
    if (m_review)
        return;
    QPointer<ScanSectionModel> model(m_model);
    m_review = new CleanupReviewSheet(this, m_model->approvedPlan(),
                                      QStringLiteral("Review selected items"),
                                      [model](const std::vector<ScanItem>& items) {
                                          if (model)
                                              model->confirmReview(items);
                                      });
    m_review->setHoldBackRule(lastCopyRule(m_model->env().sharedEngine()));
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_review, &QDialog::finished, m_model, [model] {
        if (model && model->isReviewShown())
            model->closeReview();
    });
    m_review->open();
}

void ScanSectionView::syncCelebration()
{
    m_celebration->setResult(m_model->celebrationResult());
}

void ScanSectionView::showRecovery()
{
    auto& apps = m_model->runningApps();
    const auto& recovery = apps.recovery();
    if (!recovery) {
        m_recoveryShown.clear();
        return;
    }
    const QString id = QString::fromStdString(recovery->id);
    if (id == m_recoveryShown)
        return;
    m_recoveryShown = id;
    QPointer<RunningAppsModel> model(&apps);
    auto* sheet = stillOpenSheet(this, *recovery);
    connect(sheet, &QDialog::finished, this, [model] {
        if (model)
            model->clearRecovery();
    });
    sheet->open();
}

ConfirmationSheet* ScanSectionView::stillOpenSheet(QWidget* parent, const QuitRecovery& recovery)
{
    // The application's name comes from its desktop entry: shown as typed, on one line, and
    // unable to reorder the words around it.
    const QString name = recovery.name.empty()
                             ? QStringLiteral("It")
                             : isolatedName(QString::fromStdString(recovery.name));
    const QString inner = recovery.name.empty() ? QStringLiteral("it") : name;
    auto retryAction = recovery.retry;
    auto forceAction = recovery.force;
    ConfirmationSheet::Content content;
    content.title = name + QStringLiteral(" is still open");
    content.text =
        recovery.offersForce
            ? QStringLiteral("Varnelle asked ") + inner +
                  QStringLiteral(" to quit, but it hasn't closed \u2014 it may be waiting on you "
                                 "to save something. Force Quit closes it immediately; anything "
                                 "unsaved will be lost.")
            : name + QStringLiteral(" is still open. Save your work, quit it yourself, then "
                                    "uninstall.");
    content.buttons.push_back(
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr, {}});
    if (recovery.offersForce)
        content.buttons.push_back({QStringLiteral("Force Quit"),
                                   ConfirmationSheet::Role::alternative,
                                   [forceAction] {
                                       if (forceAction)
                                           forceAction();
                                   },
                                   {}});
    content.buttons.push_back({QStringLiteral("Try Quit Again"),
                               ConfirmationSheet::Role::action,
                               [retryAction] {
                                   if (retryAction)
                                       retryAction();
                               },
                               {}});
    auto* sheet = new ConfirmationSheet(parent, std::move(content));
    sheet->setObjectName(QStringLiteral("applications.stillOpen"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

} // namespace varnelle
