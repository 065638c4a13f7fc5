#pragma once

#include "helper/HelperReplies.h"

#include <string>

namespace varnelle {

// The reply when the kernel's cache control cannot be written.
inline constexpr const char* kNoPurgeToolMessage =
    "This version of Linux doesn't let Varnelle free inactive memory.";

// Flushes dirty pages, then asks the kernel to drop its clean page cache by writing "1" to
// the drop_caches control at `dropCachesPath`.
PurgeReply purgeInactiveMemory(const std::string& dropCachesPath);

} // namespace varnelle
