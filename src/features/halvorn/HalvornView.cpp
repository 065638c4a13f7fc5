#include "features/halvorn/HalvornView.h"

#include "core/text/ByteCountFormatting.h"
#include "features/halvorn/HalvornModel.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "ui/AppFont.h"
#include "ui/CleanupReviewSheet.h"
#include "ui/GlassCard.h"
#include "ui/ScoreRing.h"
#include "ui/ThemeColors.h"
#include "ui/ThemedButton.h"
#include "ui/ThemedText.h"
#include "ui/ToggleSwitch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace varnelle {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

ThemedText* text(const QString& s, const QFont& font, QColor ThemeColors::*color, QWidget* parent,
                 ThemedText::Wrap wrap = ThemedText::Wrap::wrap)
{
    return new ThemedText(
        s, font, [color](const ThemeColors& c) { return c.*color; }, parent, wrap);
}

QColor ThemeColors::*valueColor(const ScanResultTile& tile)
{
    if (tile.failureNote)
        return &ThemeColors::warn;
    if (tile.isSkipped || tile.isUnavailable || !tile.hasFinding)
        return &ThemeColors::faint;
    if (tile.isActionable)
        return &ThemeColors::accent;
    return &ThemeColors::fg;
}

// One section's tile: title, figure, caption or failure note, and in the results the
// "Include" toggle of a section the safe clean can take.
GlassCard* makeTile(const ScanResultTile& tile, bool active, bool showInclude, HalvornModel* model,
                    QWidget* parent)
{
    auto* card = new GlassCard(12, 14, parent);
    card->setObjectName(QStringLiteral("tile-%1").arg(qs(std::string(rawValue(tile.section)))));
    card->setMinimumWidth(180);
    card->setAccessibleName(qs(tile.spokenSummary(active)));
    auto* head = text(qs(std::string(title(tile.section))) +
                          (active ? QStringLiteral(" · checking") : QString()),
                      AppFont::eyebrow(), &ThemeColors::muted, card, ThemedText::Wrap::singleLine);
    card->addContent(head);
    card->addContent(text(qs(tile.value), AppFont::title(), valueColor(tile), card,
                          ThemedText::Wrap::singleLine));
    card->addContent(text(qs(tile.failureNote ? *tile.failureNote : tile.caption), AppFont::body(),
                          &ThemeColors::muted, card));
    if (showInclude && isCountedSection(tile.section) && tile.isActionable) {
        auto* row = new QWidget(card);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 0);
        const QString label =
            QStringLiteral("Include %1").arg(qs(std::string(title(tile.section))));
        h->addWidget(text(label, AppFont::caption(), &ThemeColors::muted, row,
                          ThemedText::Wrap::singleLine));
        h->addStretch();
        auto* toggle = new ToggleSwitch(row);
        toggle->setObjectName(
            QStringLiteral("include-%1").arg(qs(std::string(rawValue(tile.section)))));
        toggle->setAccessibleName(label);
        toggle->setChecked(tile.isIncluded);
        const Section section = tile.section;
        QObject::connect(
            toggle, &QAbstractButton::toggled, model,
            [model, section](bool on) { model->setIncluded(section, on); }, Qt::QueuedConnection);
        h->addWidget(toggle);
        card->addContent(row);
    }
    card->contentLayout()->addStretch();
    return card;
}

constexpr int kSideWidth = 280;

} // namespace

HalvornView::HalvornView(HalvornModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(16);

    // The stage column.
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* titleBox = new QVBoxLayout;
    titleBox->setSpacing(4);
    m_stageTitle = text({}, AppFont::title(), &ThemeColors::fg, this, ThemedText::Wrap::singleLine);
    m_stageDetail = text({}, AppFont::body(), &ThemeColors::muted, this);
    titleBox->addWidget(m_stageTitle);
    titleBox->addWidget(m_stageDetail);
    titleRow->addLayout(titleBox, 1);
    m_depth = new ThemedButton({}, ButtonStyle::ghost, this);
    m_depth->setObjectName(QStringLiteral("depth"));
    m_startOver = new ThemedButton(QStringLiteral("Start over"), ButtonStyle::secondary, this);
    m_startOver->setObjectName(QStringLiteral("startOver"));
    m_primary = new ThemedButton({}, ButtonStyle::primary, this);
    m_primary->setObjectName(QStringLiteral("primary"));
    titleRow->addWidget(m_depth, 0, Qt::AlignTop);
    titleRow->addWidget(m_startOver, 0, Qt::AlignTop);
    titleRow->addWidget(m_primary, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_errorCard = new GlassCard(12, 12, this);
    m_error = text({}, AppFont::body(), &ThemeColors::warn, m_errorCard);
    m_error->setObjectName(QStringLiteral("error"));
    m_errorCard->addContent(m_error);
    column->addWidget(m_errorCard);
    m_action = text({}, AppFont::body(), &ThemeColors::success, this);
    m_action->setObjectName(QStringLiteral("action"));
    column->addWidget(m_action);

    m_tilesHost = new QWidget(this);
    m_tiles = new QGridLayout(m_tilesHost);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(12);
    for (int column = 0; column < 3; ++column)
        m_tiles->setColumnStretch(column, 1);
    column->addWidget(m_tilesHost);
    column->addStretch();
    outer->addLayout(column, 3);

    // The figures column: score, summary, recent activity.
    auto* side = new QVBoxLayout;
    side->setSpacing(16);
    auto* scoreCard = new GlassCard(12, 16, this);
    scoreCard->addContent(text(QStringLiteral("HEALTH SCORE"), AppFont::eyebrow(),
                               &ThemeColors::muted, scoreCard, ThemedText::Wrap::singleLine));
    m_ring = new ScoreRing(0, HealthStatus::attention, 120, std::nullopt, scoreCard);
    m_ring->setFixedSize(m_ring->sizeHint());
    scoreCard->contentLayout()->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_scoreNote = text({}, AppFont::caption(), &ThemeColors::warn, scoreCard);
    m_scoreNote->setObjectName(QStringLiteral("scoreError"));
    scoreCard->addContent(m_scoreNote);
    side->addWidget(scoreCard);
    auto* summaryCard = new GlassCard(12, 16, this);
    summaryCard->addContent(text(QStringLiteral("SUMMARY"), AppFont::eyebrow(), &ThemeColors::muted,
                                 summaryCard, ThemedText::Wrap::singleLine));
    m_summary = text({}, AppFont::body(), &ThemeColors::fg, summaryCard);
    m_summary->setObjectName(QStringLiteral("summary"));
    summaryCard->addContent(m_summary);
    side->addWidget(summaryCard);
    auto* activityCard = new GlassCard(12, 16, this);
    activityCard->addContent(text(QStringLiteral("RECENT ACTIVITY"), AppFont::eyebrow(),
                                  &ThemeColors::muted, activityCard, ThemedText::Wrap::singleLine));
    m_activity = text({}, AppFont::caption(), &ThemeColors::muted, activityCard);
    activityCard->addContent(m_activity);
    side->addWidget(activityCard);
    side->addStretch();
    auto* sideHost = new QWidget(this);
    sideHost->setLayout(side);
    sideHost->setFixedWidth(kSideWidth);
    outer->addWidget(sideHost, 0);

    connect(m_primary, &QAbstractButton::clicked, m_model, &HalvornModel::activateOrb);
    connect(m_startOver, &QAbstractButton::clicked, m_model, &HalvornModel::startOver);
    connect(m_depth, &QAbstractButton::clicked, m_model, [this] {
        const auto next = static_cast<ScanDepth>((static_cast<int>(m_model->storedDepth()) + 1) %
                                                 static_cast<int>(kScanDepths.size()));
        m_model->setStoredDepth(next);
    });
    connect(m_model, &HalvornModel::changed, this, &HalvornView::sync);
    sync();
}

void HalvornView::sync()
{
    auto& run = m_model->scanRunModel();
    const auto stage = m_model->stage();
    const auto kind = run.phase().kind();
    switch (stage) {
    case HalvornModel::Stage::preScan:
        m_stageTitle->setText(QStringLiteral("Check your device"));
        m_stageDetail->setText(QStringLiteral(
            "One scan looks at cleanup, protection, performance, apps and clutter, then "
            "offers to move what is safe to the Trash."));
        m_primary->setText(QStringLiteral("Scan"));
        break;
    case HalvornModel::Stage::scanning:
        m_stageTitle->setText(QStringLiteral("Scanning…"));
        m_stageDetail->setText(run.activeSection()
                                   ? QStringLiteral("Checking %1 (%2 of %3)")
                                         .arg(qs(std::string(title(*run.activeSection()))))
                                         .arg(run.completedSectionCount() + 1)
                                         .arg(run.totalSectionCount())
                                   : QStringLiteral("Getting ready"));
        m_primary->setText(QStringLiteral("Scanning"));
        break;
    case HalvornModel::Stage::results:
        m_stageTitle->setText(m_model->scanEndedIncomplete() ? QStringLiteral("Partial results")
                                                             : QStringLiteral("Results"));
        if (kind == RunPhase::Kind::ready && run.readyDetail())
            m_stageDetail->setText(*run.readyDetail());
        else if (kind == RunPhase::Kind::running)
            m_stageDetail->setText(QStringLiteral("Moving the safe items to the Trash…"));
        else if (kind == RunPhase::Kind::done)
            m_stageDetail->setText(QStringLiteral("All done."));
        else
            m_stageDetail->setText(
                QStringLiteral("The scan stopped early; scan again when ready."));
        m_primary->setText(kind == RunPhase::Kind::ready  ? QStringLiteral("Review safe cleanup")
                           : kind == RunPhase::Kind::done ? QStringLiteral("Done")
                           : kind == RunPhase::Kind::idle ? QStringLiteral("Scan again")
                                                          : QStringLiteral("Cleaning"));
        break;
    }
    m_primary->setEnabled(!run.isBusy());
    m_startOver->setVisible(stage == HalvornModel::Stage::results && !run.isBusy());
    m_depth->setText(qs(std::string(label(m_model->storedDepth()))));
    m_depth->setVisible(stage == HalvornModel::Stage::preScan);

    m_errorCard->setVisible(m_model->errorMessage().has_value());
    m_error->setText(qs(m_model->errorMessage().value_or("")));
    m_action->setVisible(m_model->actionMessage().has_value());
    m_action->setText(qs(m_model->actionMessage().value_or("")));

    if (const auto& score = m_model->score())
        m_ring->setScore(static_cast<int>(score->value), score->status);
    m_scoreNote->setVisible(m_model->scoreError().has_value());
    m_scoreNote->setText(qs(m_model->scoreError().value_or("")));
    m_summary->setText(qs(m_model->summaryText()));
    // The card's column has a fixed width, so the wrapped text's height is known here.
    m_summary->setMinimumHeight(m_summary->heightForWidth(kSideWidth - 32));
    QStringList lines;
    for (const auto& event : m_model->lastEvents())
        lines << qs(event.summary);
    m_activity->setText(lines.isEmpty() ? QStringLiteral("Nothing yet.") : lines.join('\n'));
    m_activity->setMinimumHeight(m_activity->heightForWidth(kSideWidth - 32));

    rebuildTiles();

    if (const auto& review = m_model->safeCleanReview(); review && !m_sheet) {
        QPointer<HalvornModel> model = m_model;
        m_sheet = new CleanupReviewSheet(this, *review, QStringLiteral("Review safe cleanup"),
                                         [model](const std::vector<ScanItem>& items) {
                                             if (model)
                                                 model->confirmSafeClean(items);
                                         });
        connect(m_sheet, &QDialog::rejected, m_model, &HalvornModel::dismissReview);
        m_sheet->open();
    }
}

void HalvornView::rebuildTiles()
{
    const auto& run = m_model->scanRunModel();
    const bool showInclude = run.phase().kind() == RunPhase::Kind::ready;
    QString key;
    for (const auto& tile : m_model->tiles())
        key += qs(tile.spokenSummary(run.activeSection() == tile.section)) +
               (tile.isIncluded ? "+" : "-") + (showInclude ? "i" : "") + "|";
    if (key == m_tilesKey)
        return;
    m_tilesKey = key;
    while (auto* item = m_tiles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const auto& tile : m_model->tiles()) {
        auto* card =
            makeTile(tile, run.activeSection() == tile.section, showInclude, m_model, m_tilesHost);
        m_tiles->addWidget(card, index / 3, index % 3);
        ++index;
    }
    m_tilesHost->setVisible(index > 0);
}

} // namespace varnelle
