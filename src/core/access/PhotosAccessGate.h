#pragma once

#include "core/access/PhotosAccessStatus.h"

namespace varnelle {

// The Photos library permission. Nothing on Linux implements it, so no Photos pre-prompt and
// no Photos re-scan ever happen; the interface stays so the callers read as designed.
class PhotosAccessGate {
public:
    virtual ~PhotosAccessGate() = default;

    virtual PhotosAccessStatus photosAccessStatus() const = 0;
    // Blocks until the person has answered; nobody reads a result.
    virtual void requestPhotosAccess() = 0;
};

} // namespace varnelle
