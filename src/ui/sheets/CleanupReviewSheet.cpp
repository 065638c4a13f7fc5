#include "ui/sheets/CleanupReviewSheet.h"

#include "core/scan/CleanupReview.h"
#include "core/text/QtStrings.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/ThemedButton.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/PaintKit.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeHost.h"

#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace varnelle {

namespace {

constexpr double kBox = 16;
constexpr double kRowPadding = 8;

// The list's backing: glass under the rows, so they read as one group.
class ReviewList : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        GlassSurface::paintCard(p, QRectF(rect()), 12, themeColors(this),
                                accessibility(this).reduceTransparency());
    }
};

} // namespace

CleanupReviewRow::CleanupReviewRow(const ScanItem& item, QWidget* parent)
    : QAbstractButton(parent), m_name(qs(item.displayName)),
      m_line(qs(CleanupReviewCopy::rowDetail(item))),
      m_location(qs(CleanupReviewCopy::location(item, QDir::homePath().toStdString()))),
      m_detail(item.detail ? qs(*item.detail) : QString())
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("cleanup.review.") + qs(item.id));
    setAccessibleName(m_name);
    describe();
    // Preferred, not fixed, so a layout may give the row the height its wrapped detail needs;
    // the list's stretch under the rows takes what is left.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    FocusIndicator::markDrawsOwnRing(this);
}

void CleanupReviewRow::describe()
{
    // Every line the row draws under its name, in the order drawn.
    QStringList lines{m_line};
    for (const QString& more : {m_location, m_detail, m_kept ? keptLine() : QString()})
        if (!more.isEmpty())
            lines << more;
    setAccessibleDescription(lines.join(QStringLiteral(". ")));
}

QSize CleanupReviewRow::sizeHint() const
{
    double h =
        QFontMetricsF(AppFont::subhead()).height() + 4 + QFontMetricsF(AppFont::caption()).height();
    if (!m_location.isEmpty())
        h += 4 + QFontMetricsF(AppFont::caption()).height();
    if (!m_detail.isEmpty())
        h += 4 + QFontMetricsF(AppFont::caption()).height();
    if (m_kept)
        h += 4 + QFontMetricsF(AppFont::caption()).height();
    return {360, static_cast<int>(std::ceil(h + 2 * kRowPadding))};
}

double CleanupReviewRow::detailHeight(int rowWidth) const
{
    const double w = std::max(1.0, rowWidth - (12 + kBox + 10) - 12.0);
    return QFontMetricsF(AppFont::caption())
        .boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, m_detail)
        .height();
}

int CleanupReviewRow::heightForWidth(int width) const
{
    const int oneLine = sizeHint().height();
    if (m_detail.isEmpty())
        return oneLine;
    const double extra = detailHeight(width) - QFontMetricsF(AppFont::caption()).height();
    return oneLine + static_cast<int>(std::ceil(std::max(0.0, extra)));
}

QString CleanupReviewRow::keptLine()
{
    return QStringLiteral("Kept: the last copy of this file");
}

void CleanupReviewRow::setKept(bool kept)
{
    if (kept == m_kept)
        return;
    m_kept = kept;
    describe();
    updateGeometry();
    update();
}

void CleanupReviewRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = themeColors(this);
    const QRectF box(12, kRowPadding + 1, kBox, kBox);
    const QPainterPath shape = PaintKit::continuousRoundedRect(box, 4);
    if (isChecked()) {
        p.fillPath(shape, c.accent);
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y() + 0.5);
        tick.lineTo(box.left() + 7, box.bottom() - 4.5);
        tick.lineTo(box.right() - 3.5, box.top() + 4.5);
        p.setPen(QPen(c.onAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    } else {
        p.fillPath(shape, c.surface);
        p.setPen(QPen(c.borderStrong, 1));
        p.drawPath(shape);
    }
    if (hasFocus()) {
        p.setPen(QPen(c.accentText, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(PaintKit::continuousRoundedRect(box.adjusted(-2, -2, 2, 2), 6));
    }
    const double x = box.right() + 10;
    const double w = std::max(1.0, width() - x - 12);
    const QFontMetricsF head(AppFont::subhead());
    const QFontMetricsF cap(AppFont::caption());
    double y = kRowPadding;
    auto line = [&](const QString& text, const QFont& font, const QColor& color,
                    const QFontMetricsF& fm) {
        PaintKit::drawTextLine(p, QPointF(x, y + fm.ascent()),
                               fm.elidedText(text, Qt::ElideMiddle, w), font, color);
        y += fm.height() + 4;
    };
    line(m_name, AppFont::subhead(), c.fg, head);
    line(m_line, AppFont::caption(), c.muted, cap);
    // Elided in the middle, so the folders nearest the item stay readable.
    if (!m_location.isEmpty())
        line(m_location, AppFont::caption(), c.muted, cap);
    if (!m_detail.isEmpty()) {
        // A sentence is wrapped, never cut in a word.
        const double h = detailHeight(width());
        p.setFont(AppFont::caption());
        p.setPen(c.muted);
        p.drawText(QRectF(x, y, w, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_detail);
        y += h + 4;
    }
    if (m_kept)
        line(keptLine(), AppFont::caption(), c.fg, cap);
}

CleanupReviewSheet::CleanupReviewSheet(QWidget* parent, const std::vector<ScanItem>& items,
                                       const QString& title, OnConfirm onConfirm,
                                       AnimationDriver* driver)
    : SheetDialog(parent, 560, driver),
      m_model(new CleanupReviewModel(items, title.toStdString(), this)),
      m_onConfirm(std::move(onConfirm))
{
    setWindowTitle(title);
    setMinimumSize(480, 440);
    resize(560, 620);

    auto* body = new QWidget(this);
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(12);

    auto* heading = new ThemedText(
        title, AppFont::system(17, QFont::DemiBold), [](const ThemeColors& c) { return c.fg; },
        body);
    heading->setObjectName(QStringLiteral("cleanup.review.title"));
    heading->setRole(ThemedText::Role::heading);
    l->addWidget(heading);
    l->addWidget(new ThemedText(
        QStringLiteral("Only the checked items below will be affected. "
                       "You can cancel without changing anything."),
        AppFont::body(), [](const ThemeColors& c) { return c.muted; }, body));

    auto* selectRow = new QHBoxLayout;
    auto* all = new ThemedButton(QStringLiteral("Select All"), ButtonStyle::ghost, body, driver);
    auto* none = new ThemedButton(QStringLiteral("Select None"), ButtonStyle::ghost, body, driver);
    selectRow->addWidget(all);
    selectRow->addWidget(none);
    selectRow->addStretch();
    l->addLayout(selectRow);
    connect(all, &QAbstractButton::clicked, m_model, &CleanupReviewModel::selectAll);
    connect(none, &QAbstractButton::clicked, m_model, &CleanupReviewModel::selectNone);

    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows are the stops; the area that scrolls them is named, never a stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Items to clean"));
    auto* list = new ReviewList(scroll);
    list->setAccessibleName(QStringLiteral("Items to clean"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 6, 0, 6);
    listLayout->setSpacing(0);
    for (const ScanItem& item : m_model->items()) {
        auto* row = new CleanupReviewRow(item, list);
        const std::string id = item.id;
        connect(row, &QAbstractButton::toggled, m_model,
                [this, id](bool on) { m_model->setChecked(id, on); });
        listLayout->addWidget(row);
        m_rows.push_back(row);
    }
    listLayout->addStretch();
    scroll->setWidget(list);
    ScrollBarStyle::clearBackground(scroll);
    l->addWidget(scroll, 1);

    m_total = new ThemedText(
        QString(), AppFont::subhead(), [](const ThemeColors& c) { return c.fg; }, body);
    m_total->setObjectName(QStringLiteral("cleanup.review.total"));
    l->addWidget(m_total);
    m_destination = new ThemedText(
        QString(), AppFont::body(), [](const ThemeColors& c) { return c.fg; }, body);
    l->addWidget(m_destination);
    // Said before the person confirms: which copy the clean will keep, and why.
    m_heldBack = new ThemedText(
        QString(), AppFont::body(), [](const ThemeColors& c) { return c.fg; }, body);
    m_heldBack->setObjectName(QStringLiteral("cleanup.review.heldBack"));
    m_heldBack->hide();
    l->addWidget(m_heldBack);

    auto* actions = new QHBoxLayout;
    auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::secondary, body, driver);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel->setFixedWidth(std::max(cancel->sizeHint().width(), 96));
    m_continue = new ThemedButton(QStringLiteral("Continue…"), ButtonStyle::primary, body, driver);
    m_continue->setObjectName(QStringLiteral("cleanup.review.continue"));
    m_continue->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_continue->setFixedWidth(std::max(m_continue->sizeHint().width(), 120));
    actions->addWidget(cancel);
    actions->addStretch();
    actions->addWidget(m_continue);
    l->addLayout(actions);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QAbstractButton::clicked, this, &CleanupReviewSheet::askToConfirm);

    contentLayout()->addWidget(body);
    connect(m_model, &CleanupReviewModel::selectionChanged, this, &CleanupReviewSheet::sync);
    connect(m_model, &CleanupReviewModel::confirmed, this,
            [this](const std::vector<ScanItem>& chosen) {
                if (m_onConfirm)
                    m_onConfirm(chosen);
            });
    sync();
}

CleanupReviewRow* CleanupReviewSheet::row(const std::string& id) const
{
    const QString name = QStringLiteral("cleanup.review.") + qs(id);
    for (CleanupReviewRow* r : m_rows)
        if (r->objectName() == name)
            return r;
    return nullptr;
}

QString CleanupReviewSheet::totalText() const
{
    return m_total->text();
}

QString CleanupReviewSheet::destinationText() const
{
    return m_destination->text();
}

QString CleanupReviewSheet::heldBackText() const
{
    QStringList lines;
    for (const auto& note : m_model->heldBackNotes())
        lines << qs(note);
    return lines.join(QLatin1Char('\n'));
}

void CleanupReviewSheet::setHoldBackRule(CleanupReviewModel::HoldBackRule rule)
{
    m_model->setHoldBackRule(std::move(rule));
}

void CleanupReviewSheet::sync()
{
    std::set<std::string> kept;
    for (const ScanItem& item : m_model->heldBack())
        kept.insert(item.id);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QSignalBlocker block(m_rows[i]);
        const std::string id = m_model->items()[i].id.str();
        m_rows[i]->setChecked(m_model->isChecked(id));
        m_rows[i]->setKept(kept.contains(id));
    }
    const std::vector<ScanItem> taken = m_model->toClean();
    const QString before = m_total->text();
    m_total->setText(qs(CleanupReviewCopy::total(taken)));
    // A tick changes the total out of the focus's way: it is told as it changes (not as the
    // sheet opens, where the reader reads the sheet itself).
    if (!before.isEmpty() && before != m_total->text())
        announceToReader(this, m_total->text());
    m_destination->setText(qs(CleanupReviewCopy::destination(taken)));
    const QString held = heldBackText();
    m_heldBack->setText(held);
    m_heldBack->setVisible(!held.isEmpty());
    m_continue->setEnabled(m_model->canContinue());
}

void CleanupReviewSheet::keyPressEvent(QKeyEvent* event)
{
    // Command-A (Control-A here) checks every row, wherever the focus is in the sheet.
    if (event->matches(QKeySequence::SelectAll)) {
        m_model->selectAll();
        return;
    }
    SheetDialog::keyPressEvent(event);
}

void CleanupReviewSheet::askToConfirm()
{
    if (!m_model->canContinue() || m_alert)
        return;
    const std::vector<ScanItem> taken = m_model->toClean();
    ConfirmationSheet::Content content;
    content.title = qs(m_model->alertTitle());
    content.text = qs(CleanupReviewCopy::confirmationSummary(taken));
    if (const QString held = heldBackText(); !held.isEmpty())
        content.text += QLatin1Char('\n') + held;
    for (const ScanItem& item : taken)
        content.items.push_back(qs(item.displayName));
    content.buttons = {
        {QStringLiteral("Cancel"), ConfirmationSheet::Role::cancel, nullptr,
         QStringLiteral("cleanup.review.alert.cancel")},
        {qs(m_model->actionTitle()), ConfirmationSheet::Role::action,
         [this] {
             // The sheet goes first; the caller then gets the checked items once.
             accept();
             m_model->confirm();
         },
         QStringLiteral("cleanup.review.alert.act")},
    };
    m_alert = new ConfirmationSheet(this, std::move(content));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling only closes the question; the sheet stays open with its selection.
    const QPointer<ConfirmationSheet> alert(m_alert);
    connect(m_alert, &QDialog::finished, this, [this, alert] {
        if (m_alert == alert)
            m_alert = nullptr;
    });
    m_alert->open();
}

} // namespace varnelle
