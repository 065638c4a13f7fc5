#pragma once

#include "core/health/HealthStatus.h"

#include <QColor>

#include <array>

namespace varnelle {

// The palette every widget draws with: 29 named colours and whether the palette is dark.
// Widgets never hard-code a colour; they read the palette of their theme host (ThemeHost).
struct ThemeColors {
    QColor bg;
    QColor bgGradientTop;
    QColor bgGradientMid;
    QColor bgGradientBot;
    QColor panel;
    QColor surface;
    QColor surfaceHover;
    QColor border;
    QColor borderStrong;
    QColor fg;
    QColor muted;
    QColor faint;
    QColor accent;
    QColor accentHover;
    QColor accentText;
    QColor accentSoft;
    QColor accentRing;
    QColor onAccent;
    QColor accent2;
    QColor accent2Hover;
    QColor glow;
    QColor live;
    QColor liveSoft;
    QColor success;
    QColor warn;
    QColor info;
    QColor statusHealthy;
    QColor statusAttention;
    QColor statusCritical;
    bool isDark = true;

    bool operator==(const ThemeColors&) const = default;

    // Built once, on first use, from their hexadecimal texts.
    static const ThemeColors& dark();
    static const ThemeColors& light();

    // statusHealthy, statusAttention or statusCritical.
    const QColor& status(HealthStatus status) const;

    // The two colours behind filled accent surfaces (primary button, orb face), first to last.
    // A dark palette uses two fixed colours that keep white text readable, not its accent.
    std::array<QColor, 2> onAccentSafeGradient() const;

    // The six-colour rotation neighbouring parts of one picture are drawn in (a ring's
    // categories, a page's tiles): accent, accent2, info, success, warn, live, again from the
    // start; a negative position counts back from the end.
    const QColor& rotation(int position) const;
};

} // namespace varnelle
