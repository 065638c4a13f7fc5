/*
 * Lays out the trend cards of the advanced layer as one column, top to bottom. The constructor has
 * ActivityTrendsContent work out the figures and sentences first, and build then turns them into
 * widgets, so nothing here is refreshed later: new data needs a new ActivityTrends. The first
 * three cards are there even without data and show an empty state in place of a chart; free space,
 * the week comparison and the insight are left out when their content is absent.
 */
#include "features/account/ActivityTrends.h"

#include "core/base/Saturating.h"
#include "core/insights/FreeSpaceTrend.h"
#include "core/text/ByteCountFormatting.h"
#include "core/text/QtStrings.h"
#include "ui/charts/TrendChart.h"
#include "ui/controls/EmptyState.h"
#include "ui/layout/Layouting.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/SymbolView.h"
#include "ui/text/Eyebrow.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

namespace T = ActivityTrendsLogic;

// Axis labels of byte charts: the value cut to whole bytes; one that is not a number gets none.
QString byteLabel(double value)
{
    // Infinity and NaN have no integer value, and converting a double beyond the range of int64 is
    // undefined. The bound of 9.0e18 lies just inside the largest int64, about 9.22e18, so 1.0e19
    // is labelled as 9.0e18 bytes.
    if (!std::isfinite(value))
        return {};
    return bytes(static_cast<std::int64_t>(std::clamp(value, -9.0e18, 9.0e18)));
}

} // namespace

ActivityTrends::ActivityTrends(const ActivityTrendsInput& input, Date now, const Calendar& calendar,
                               QWidget* parent)
    : QWidget(parent), m_content(ActivityTrendsContent::make(input, now, calendar))
{
    build();
}

// Takes the clock and the calendar as they are now; the other constructor lets the caller fix
// both.
ActivityTrends::ActivityTrends(const ActivityTrendsInput& input, QWidget* parent)
    : ActivityTrends(input, std::chrono::system_clock::now(), Calendar::current(), parent)
{
}

void ActivityTrends::build()
{
    auto* column = Layouting::Column{}.spacing(16).attachTo(this);

    // Makes a card with its header row and appends it to the column at once, so the order of the
    // calls below is the order on the page. The caller then fills the returned card's
    // contentLayout.
    const auto card = [this, column](const QString& title, const std::optional<QString>& detail) {
        auto* glass = new GlassCard(12, 16, this);
        // Stretched, not aligned: wrapped text then gets the height it needs.
        glass->contentLayout()->setAlignment(Qt::Alignment());
        glass->contentLayout()->setSpacing(12);
        auto* header = new QWidget(glass);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(Eyebrow::widget(title, header), 0, Qt::AlignBaseline);
        row->addStretch(1);
        // Without a detail the header holds the title alone; the stretch before it keeps the
        // detail at the far edge.
        if (detail)
            row->addWidget(new ThemedText(*detail, AppFont::mono(), &ThemeColors::muted, header,
                                          ThemedText::Wrap::singleLine, Qt::AlignRight),
                           0, Qt::AlignBaseline);
        glass->contentLayout()->addWidget(header);
        column->addWidget(glass);
        return glass;
    };
    const auto empty = [](GlassCard* glass, const QString& title, const QString& message) {
        auto* state = new EmptyState(
            {EmptyStateContent::Kind::info, title, message, std::string("chart.xyaxis.line")},
            glass);
        state->setFixedHeight(150);
        glass->contentLayout()->addWidget(state);
    };
    // The content type knows no widgets, so its bars and lines are copied into the chart's own
    // point type here.
    const auto bars = [](const std::vector<ActivityTrendsContent::Bar>& from) {
        std::vector<TrendChart::Point> points;
        for (const auto& b : from)
            points.push_back({b.day, b.value});
        return points;
    };
    const auto line = [](const std::vector<ActivityTrendsContent::Line>& from) {
        std::vector<TrendChart::Point> points;
        for (const auto& l : from)
            points.push_back({l.at, l.value});
        return points;
    };

    // Space reclaimed.
    GlassCard* reclaimed = card(QStringLiteral("Space reclaimed"), m_content.reclaimedDetail);
    // Only days that freed space have a bar, so an empty list means none did in the window.
    if (m_content.reclaimedBars.empty()) {
        empty(reclaimed, QStringLiteral("No space reclaimed yet"),
              QStringLiteral("Run a cleanup and your reclaimed space will chart here."));
    } else {
        auto* chart = new TrendChart(TrendChart::Mark::dayBars, bars(m_content.reclaimedBars), 180,
                                     reclaimed);
        chart->setTint([](const ThemeColors& c) { return c.accent; },
                       [](const ThemeColors& c) { return c.accent2; });
        chart->setFormat(byteLabel);
        chart->setAccessibleName(QStringLiteral("Space reclaimed per day"));
        reclaimed->contentLayout()->addWidget(chart);
    }

    // Maintenance runs.
    GlassCard* runs = card(QStringLiteral("Maintenance runs"), m_content.runsDetail);
    // Runs can chart while the card above is empty: a day of scans that freed nothing has a run
    // bar but no reclaimed one.
    if (m_content.runBars.empty()) {
        empty(runs, QStringLiteral("No runs recorded"),
              QStringLiteral("Scans and cleanups you run will show up here as a frequency trend."));
    } else {
        auto* chart = new TrendChart(TrendChart::Mark::dayBars, bars(m_content.runBars), 150, runs);
        chart->setTint([](const ThemeColors& c) { return c.info; });
        chart->setWholeNumbers(true);
        chart->setAccessibleName(QStringLiteral("Maintenance runs per day"));
        runs->contentLayout()->addWidget(chart);
    }

    // Health score.
    GlassCard* health = card(QStringLiteral("Health score trend"), m_content.healthDetail);
    // One point makes no line, so the chart waits for two. The header may still show a score,
    // since the detail comes from the newest snapshot of the full history and the line only from
    // the windowed ones.
    if (m_content.healthLine.size() < 2) {
        empty(health, QStringLiteral("Not enough history yet"),
              QStringLiteral("Varnelle records your health score over time. Check back after a "
                             "few scans to see the trend."));
    } else {
        auto* chart =
            new TrendChart(TrendChart::Mark::line, line(m_content.healthLine), 170, health);
        // A fixed range, so a move from 80 to 82 looks as small as it is and is not stretched to
        // the height of the chart.
        chart->setFixedScale(0, 100);
        // Where the status changes: attention from 50, healthy from 80.
        chart->setTicks({0, 50, 80, 100});
        chart->setArea(true);
        chart->setAccessibleName(QStringLiteral("Health score over time"));
        health->contentLayout()->addWidget(chart);
    }

    // Free space.
    if (const auto& free = m_content.freeSpace) {
        GlassCard* glass = card(QStringLiteral("Free space"), free->detail);
        auto* chart = new TrendChart(TrendChart::Mark::line, line(free->line), 150, glass);
        // Scaled to the disk and not to the samples: 100 GB free on a 500 GB disk lies at a fifth
        // of the height.
        chart->setFixedScale(0, free->top);
        chart->setTint([](const ThemeColors& c) { return c.info; });
        chart->setFormat(byteLabel);
        chart->setAccessibleName(free->accessibility);
        glass->contentLayout()->addWidget(chart);
        if (free->caption)
            glass->contentLayout()->addWidget(
                new ThemedText(*free->caption, AppFont::caption(), &ThemeColors::muted, glass));
    }

    // This week against the last.
    if (const auto& week = m_content.comparison) {
        GlassCard* glass = card(QStringLiteral("This week vs last"), std::nullopt);
        auto* row = new QWidget(glass);
        auto* columns = Layouting::Row{}.spacing(24).attachTo(row);
        // Both columns are added with a stretch of 1, so neither week is favoured when the row is
        // wider than their text.
        const auto weekColumn = [row](const QString& label, std::int64_t reclaimed, int count) {
            auto* box = new QWidget(row);
            auto* v = Layouting::Column{}.spacing(2).attachTo(box);
            v->addWidget(new ThemedText(label, AppFont::caption(), &ThemeColors::muted, box,
                                        ThemedText::Wrap::singleLine));
            v->addWidget(new ThemedText(bytes(reclaimed), AppFont::mono(), &ThemeColors::fg, box,
                                        ThemedText::Wrap::singleLine));
            v->addWidget(new ThemedText(ActivityTrendsContent::runCount(count), AppFont::caption(),
                                        &ThemeColors::muted, box, ThemedText::Wrap::singleLine));
            return box;
        };
        columns->addWidget(
            weekColumn(QStringLiteral("This week"), week->thisWeekReclaimed, week->thisWeekRuns),
            1);
        columns->addWidget(
            weekColumn(QStringLiteral("Last week"), week->lastWeekReclaimed, week->lastWeekRuns),
            1);
        glass->contentLayout()->addWidget(row);
    }

    // The busiest weekday.
    if (const auto& sentence = m_content.insight) {
        // Built by hand and not through card, because the heading stands beside the icon and above
        // the sentence, not in a header row. It has to add itself to the column, which card does
        // for the others.
        auto* glass = new GlassCard(12, 16, this);
        glass->contentLayout()->setAlignment(Qt::Alignment());
        auto* row = new QWidget(glass);
        auto* h = Layouting::Row{}.spacing(8).attachTo(row);
        h->addWidget(new SymbolView("sparkles", 14, &ThemeColors::accentText, row, {18, 18}), 0,
                     Qt::AlignTop);
        auto* texts = new QWidget(row);
        auto* v = Layouting::Column{}.spacing(2).attachTo(texts);
        v->addWidget(Eyebrow::widget(QStringLiteral("Personalized insight"), texts));
        v->addWidget(new ThemedText(*sentence, AppFont::body(), &ThemeColors::fg, texts));
        h->addWidget(texts, 1);
        glass->contentLayout()->addWidget(row);
        column->addWidget(glass);
    }
}

} // namespace varnelle
