#pragma once

#include "core/network/CounterSample.h"
#include "platform/DiskStats.h"

#include <optional>

namespace varnelle {

// Cumulative bytes read from and written to the physical disks, as one counter sample whose
// source names the set of disks ("major:minor" ids, sorted), so attaching or removing a disk
// restarts the rate. None when no disk can be read.
namespace DiskIOCounterReader {
std::optional<CounterSample> read(double at,
                                  const platform::DiskStats& stats = platform::DiskStats());
}

} // namespace varnelle
