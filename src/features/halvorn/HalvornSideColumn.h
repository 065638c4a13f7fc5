#pragma once

#include "core/activity/ActivityEvent.h"
#include "core/health/HealthScore.h"
#include "core/text/QtStrings.h"

#include <optional>
#include <vector>

class QWidget;

namespace varnelle {

class GlassCard;
class HalvornModel;

// The cards of the overview's side column (device health, summary, last activity) and its
// recommendations band, each made from what the model holds.
namespace HalvornSideColumn {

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

} // namespace HalvornSideColumn

} // namespace varnelle
