/*
 * Copies the cached device snapshot and the overview's recommendations into one plain value for
 * the page and its model.
 */
#include "features/insights/AssistantGrounding.h"

#include "core/insights/DeviceHealthSnapshotCache.h"
#include "core/insights/DeviceHealthSummaryTemplate.h"
#include "features/insights/SnapshotJSON.h"

namespace varnelle {

// The facts come from the snapshot's recommendations and the suggestions from the cache's own
// list, so their counts may differ.
AssistantGrounding AssistantGrounding::read(const DeviceHealthSnapshotCache& cache)
{
    // Before any scan result a default snapshot stands in, so the steps below need no separate
    // case.
    const DeviceHealthSnapshot snapshot = cache.snapshot().value_or(DeviceHealthSnapshot());
    AssistantGrounding grounding;
    grounding.hasScanned = snapshot.hasScanned;
    grounding.groundingText = snapshot.groundingText();
    grounding.templateSummary = DeviceHealthSummaryTemplate::summary(snapshot);
    grounding.snapshotJSON = SnapshotJSON::render(snapshot);
    for (const auto& fact : snapshot.recommendations)
        grounding.facts.push_back({fact.title, fact.detail, fact.impactLabel, fact.severity});
    for (const auto& recommendation : cache.recommendations())
        grounding.suggestions.push_back(
            {recommendation.systemImage, recommendation.title, recommendation.detail});
    return grounding;
}

} // namespace varnelle
