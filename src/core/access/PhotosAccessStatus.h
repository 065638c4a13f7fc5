#pragma once

namespace varnelle {

// The person's Photos library authorisation.
enum class PhotosAccessStatus { notDetermined, authorized, denied };

} // namespace varnelle
