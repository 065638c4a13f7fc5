/*
 * Draws the sheet for choosing a disk, and its rows. The constructor lays out the header and the
 * startup disk's card, then calls rebuild, which fills the card below from the list model and runs
 * again on each changed signal. Showing the sheet starts observing and a refresh, hiding it stops
 * observing, and m_started keeps the two paired. A click on a row only calls the matching callback
 * in Setup, if one is set.
 */
#include "features/diskspeed/DiskVolumePickerView.h"

#include "core/disk/DiskVolumeGate.h"
#include "core/text/QtStrings.h"
#include "features/diskspeed/DiskVolumeListModel.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/PageLifetime.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace varnelle {

namespace {

constexpr double rowPadding = 4;
constexpr double checkSize = 16;

} // namespace

DiskVolumeRow::DiskVolumeRow(const QString& name, const std::optional<QString>& detail,
                             bool isCurrent, QWidget* parent)
    : QAbstractButton(parent), m_name(name), m_detail(detail), m_current(isCurrent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_detail ? m_name + QStringLiteral(", ") + *m_detail : m_name);
}

int DiskVolumeRow::heightForWidth(int width) const
{
    // The checkmark's column and a gap of 8 are reserved whether or not the row is current, so the
    // choice does not alter the wrapping. A width of 400 leaves 376 for text. paintEvent lays out
    // the same blocks, so a change of spacing or font belongs in both.
    const double textWidth = std::max(40.0, width - checkSize - 8);
    double h = QFontMetricsF(AppFont::body()).height();
    if (m_detail)
        h += 2 + QFontMetricsF(AppFont::caption())
                     .boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, *m_detail)
                     .height();
    // Rounded up so that a fractional font height is not cut off. A lone name 17 high gives
    // max(17, 16) + 8 = 25.
    return int(std::ceil(std::max(h, checkSize) + 2 * rowPadding));
}

QSize DiskVolumeRow::sizeHint() const
{
    // 400 is a nominal width; as the row has height-for-width, a layout can ask again with the
    // real one.
    return {400, heightForWidth(400)};
}

void DiskVolumeRow::paintEvent(QPaintEvent*)
{
    const auto& c = themeColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const double textWidth = width() - checkSize - 8;
    const double nameH = QFontMetricsF(AppFont::body()).height();
    double detailH = 0;
    if (m_detail)
        detailH = QFontMetricsF(AppFont::caption())
                      .boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, *m_detail)
                      .height();
    const double blockH = nameH + (m_detail ? 2 + detailH : 0);
    // Centres name and detail as one block when the row is taller than its text: a block of 40 in
    // a height of 60 starts at 10.
    double y = (height() - blockH) / 2;
    p.setFont(AppFont::body());
    p.setPen(c.fg);
    // The name is elided to one line while the detail wraps, which is why heightForWidth counts a
    // single line for the name.
    p.drawText(QRectF(0, y, textWidth, nameH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(AppFont::body()).elidedText(m_name, Qt::ElideRight, textWidth));
    if (m_detail) {
        p.setFont(AppFont::caption());
        p.setPen(c.muted);
        p.drawText(QRectF(0, y + nameH + 2, textWidth, detailH), Qt::TextWordWrap, *m_detail);
    }
    if (m_current)
        SymbolCatalog::paint(
            p, QRectF(width() - checkSize, (height() - checkSize) / 2, checkSize, checkSize),
            "checkmark.circle.fill", c.accentText);
}

DiskVolumePickerView::DiskVolumePickerView(Setup setup, DiskVolumeListModel* list, QWidget* parent)
    : ThemedWidget(parent), m_setup(std::move(setup)), m_list(list)
{
    // From here Qt deletes the list along with this sheet.
    m_list->setParent(this);
    setMinimumSize(460, 420);
    auto* column = Layouting::Column{}.spacing(12).margins(20, 20, 20, 20).attachTo(this);

    auto* header = new QHBoxLayout;
    header->addWidget(new ThemedText(
        QStringLiteral("Choose a disk to test"), AppFont::heading(),
        [](const ThemeColors& c) { return c.fg; }, this, ThemedText::Wrap::singleLine));
    header->addStretch(1);
    auto* close = new ThemedButton(QStringLiteral("Close"), ButtonStyle::ghost, this);
    close->setObjectName(QStringLiteral("diskspeed.picker.close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_setup.onClose)
            m_setup.onClose();
    });
    header->addWidget(close);
    column->addLayout(header);

    auto* startupCard = new GlassCard(12, 12, this);
    // The startup disk can be current under either id: the fixed one or that of the volume holding
    // its test folder. With no startupVolumeID the second comparison is simply false.
    auto* startup = new DiskVolumeRow(
        m_setup.startupName,
        m_setup.startupDetail ? std::optional(qs(*m_setup.startupDetail)) : std::nullopt,
        m_setup.current == "startup-disk" || m_setup.current == m_setup.startupVolumeID,
        startupCard);
    startup->setObjectName(QStringLiteral("diskspeed.picker.startup"));
    connect(startup, &QAbstractButton::clicked, this, [this] {
        if (m_setup.onPickStartupDisk)
            m_setup.onPickStartupDisk();
    });
    startupCard->addContent(startup);
    column->addWidget(startupCard);

    column->addWidget(new ThemedText(
        QStringLiteral("Other disks"), AppFont::eyebrow(),
        [](const ThemeColors& c) { return c.muted; }, this, ThemedText::Wrap::singleLine));
    auto* othersCard = new GlassCard(12, 12, this);
    m_others = othersCard->contentLayout();
    m_others->setSpacing(6);
    column->addWidget(othersCard);
    column->addStretch(1);

    // m_others must be set before this point, as rebuild writes into it.
    connect(m_list, &DiskVolumeListModel::changed, this, &DiskVolumePickerView::rebuild);
    rebuild();
}

DiskVolumePickerView::~DiskVolumePickerView()
{
    // The list is a child, destroyed by the base class only after this body, so the pointer is
    // still valid here.
    m_list->stopObserving();
}

QList<DiskVolumeRow*> DiskVolumePickerView::rows() const
{
    return findChildren<DiskVolumeRow*>();
}

void DiskVolumePickerView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        // Observing starts before the listing, so a disk mounted while the listing runs leads to
        // another refresh instead of being missed.
        m_list->startObserving();
        m_list->refresh();
    }
}

void DiskVolumePickerView::hideEvent(QHideEvent* event)
{
    ThemedWidget::hideEvent(event);
    if (m_started) {
        m_started = false;
        m_list->stopObserving();
    }
}

void DiskVolumePickerView::rebuild()
{
    PageLifetime::clearLater(m_others); // the row being clicked may be what asked
    auto* card = m_others->parentWidget();
    // Hidden until a first listing is published, so an empty card is not shown while the answer is
    // still unknown.
    card->setVisible(m_list->hasLoaded());
    std::vector<DiskVolumeInfo> others;
    // Leaves out the volume already offered as the startup disk. When startupVolumeID is unset the
    // comparison holds for each volume and none is dropped.
    for (const auto& v : m_list->volumes())
        if (v.id != m_setup.startupVolumeID)
            others.push_back(v);
    if (m_list->hasLoaded() && others.empty()) {
        m_others->addWidget(new ThemedText(
            QStringLiteral("No other disk is connected right now. Connect an external drive to "
                           "test it here."),
            AppFont::caption(), [](const ThemeColors& c) { return c.muted; }, card));
    }
    const auto bytes = testSizeBytes(m_setup.testSize);
    const auto label = testSizeLabel(m_setup.testSize);
    for (const auto& v : others) {
        auto* row = new DiskVolumeRow(qs(v.name), qs(v.detailSummary(bytes, label)),
                                      m_setup.current == v.id, card);
        row->setObjectName(QStringLiteral("diskspeed.picker.") + qs(v.id));
        // A disabled button emits no click, so onPick is not reached for a volume that fails this
        // check. The answer dates from the last listing.
        row->setEnabled(DiskVolumeGate::hasEnoughFreeSpace(v, bytes));
        // Captures the volume by value: others ends with this function, and the model's list may
        // be replaced before the click.
        connect(row, &QAbstractButton::clicked, this, [this, v] {
            if (m_setup.onPick)
                m_setup.onPick(v);
        });
        m_others->addWidget(row);
    }
}

} // namespace varnelle
