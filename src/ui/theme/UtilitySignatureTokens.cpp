/*
 * Turns the scheme's packed colour into an opaque QColor, scaling each byte to 0..1; for example
 * 0xFF becomes 1.0.
 */
#include "ui/theme/UtilitySignatureTokens.h"

namespace varnelle {

QColor SignatureColor::color(ColorScheme scheme) const
{
    const std::uint32_t rgb = (scheme == ColorScheme::dark ? dark : light) & 0xFFFFFFu;
    return QColor::fromRgbF(static_cast<float>(((rgb >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((rgb >> 8) & 0xFF) / 255.0),
                            static_cast<float>((rgb & 0xFF) / 255.0), 1.0f);
}

} // namespace varnelle
