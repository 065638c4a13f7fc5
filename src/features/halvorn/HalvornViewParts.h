#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/health/HealthScore.h"
#include "core/scan/Section.h"
#include "features/halvorn/HalvornTiles.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemedWidget.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace varnelle {

class GlassCard;
class HalvornModel;
class PearlMark;

// The overview page's builders: its texts, tiles, notices and the cards of its side column
// and feed band, each made from what the model holds.
namespace HalvornViewParts {

QString qs(const std::string& s);
QString qs(std::string_view s);

ThemedText::ColorRole role(QColor ThemeColors::*color);
ThemedText* text(const QString& s, const QFont& font, QColor ThemeColors::*color, QWidget* parent,
                 ThemedText::Wrap wrap = ThemedText::Wrap::wrap,
                 Qt::Alignment alignment = Qt::AlignLeft);
ThemedText* eyebrow(const QString& label, QWidget* parent);
QHBoxLayout* row(int spacing);

// A rounded surface filled with the panel colour, washed and outlined with a tint.
class TintedFrame : public ThemedWidget {
public:
    TintedFrame(Section section, double radius, double wash, double border, double borderWidth,
                QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Section m_section;
    double m_radius;
    double m_wash;
    double m_border;
    double m_borderWidth;
};

// A notice of the results stage: a symbol beside one or two lines, on glass.
GlassCard* notice(const char* symbol, const QString& first, const std::optional<QString>& second,
                  QWidget* parent);
// One result tile: emblem, title, include toggle, figure, caption and the Review control.
QWidget* resultTile(const ScanResultTile& tile, HalvornModel* model, QWidget* parent);
// A tile of the scanning stage's queue column: emblem, title and what is known so far.
QWidget* queuedTile(const ScanResultTile& tile, QWidget* parent);
QWidget* groupHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent);

GlassCard* lastRunCard(const std::vector<ActivityEvent>& events, bool needsSignIn, QWidget* parent);
// The least width the main column keeps beside the side column: its heading and the row of
// quick-action chips on one line each.
constexpr int kMainColumnMinimum = 480;
// The side column at the desktop's text size: it widens with larger text so that its cards'
// words and buttons keep fitting.
int sideWidth();
GlassCard* scoreCard(const std::optional<HealthScore>& score, QWidget* parent);
GlassCard* summaryCard(const QString& summary, bool fromModel, bool generating, QWidget* parent);
QWidget* recommendationsSection(HalvornModel* model, QWidget* parent);
QScrollArea* scroller(QWidget* content, QWidget* parent);

// The pre-scan stage gives the brand mark what the texts leave of its height.
class PreScanStage : public QWidget {
public:
    PreScanStage(PearlMark* mark, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PearlMark* m_mark;
};

} // namespace HalvornViewParts

} // namespace varnelle
