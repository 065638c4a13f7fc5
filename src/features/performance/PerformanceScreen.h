#pragma once

#include <QString>

class QWidget;

namespace varnelle {

class AppEnvironment;
class PerformanceView;

// The performance section's page, over a new model and the startup items' findings. With
// `offersTuneUp` the orb offers a tune-up: the caller joins the tune-up's flow to the page's
// tune-up signals and its setTuneUp, as the flow belongs to another screen family.
PerformanceView* makePerformanceScreen(AppEnvironment& env, QWidget* parent, bool offersTuneUp);

// How a tune-up started from the performance page ended, in one sentence and an OK.
void showTuneUpOutcome(QWidget* page, const QString& message);

} // namespace varnelle
