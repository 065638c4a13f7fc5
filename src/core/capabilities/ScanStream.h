#pragma once

#include "core/base/Section.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/scan/ScanEventStream.h"

#include <memory>
#include <stop_token>
#include <vector>

// Scans several sections strictly one after another as one stream of events.
namespace varnelle::ScanStream {

// Sends progress (0 of n), then each section's stream unchanged with a progress event after
// each section, and ends with one scanCompleted, or one cancelled when the engine reported a
// cancellation or `stop` was requested, carrying the categories of every finished section. A
// failing section becomes a `failed` event with a plain sentence and the run goes on; the
// stream itself never ends with an error. Ending it stops the section's scan through that
// scan's own token. Each section's scan reports its places to `progress`.
ScanEventStream run(std::shared_ptr<MaintenanceEngine> engine, std::vector<Section> sections,
                    std::stop_token stop = {}, MaintenanceEngine::ScanProgressSink progress = {});

} // namespace varnelle::ScanStream
