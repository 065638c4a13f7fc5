#pragma once

#include "core/scan/ScanCategory.h"

#include <stop_token>

namespace varnelle {

// Measures the person's Trash again without scanning the rest of the cleanup section, so a
// result on screen can follow a clean that moved items in or deleted them from it.
class TrashMeasuring {
public:
    virtual ~TrashMeasuring() = default;

    // The cleanup section's Trash category as a scan would list it now, with no items when the
    // Trash is empty. Its items can be cleaned like a scan's; the ones measured before are
    // forgotten. Runs on a worker; throws CancellationError when stopped.
    virtual ScanCategory measureTrash(std::stop_token stop) = 0;
};

} // namespace varnelle
