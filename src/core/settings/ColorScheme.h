#pragma once

namespace varnelle {

// The two looks a window can be drawn in.
enum class ColorScheme { light, dark };

} // namespace varnelle
