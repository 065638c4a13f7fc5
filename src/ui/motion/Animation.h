#pragma once

namespace varnelle {

// A timing description: a curve over a duration (or a spring), optionally repeated forever,
// with or without running back each time. Pure: progress() maps elapsed seconds to the
// fraction of the way from the start value to the end value (a spring may overshoot 1).
struct Animation {
    enum class Curve { linear, easeInOut, easeOut, spring };
    enum class Repeat { once, loop, loopReversing };

    Curve curve = Curve::easeInOut;
    double duration = 0.35;       // seconds, for the timing curves
    double response = 0.55;       // seconds, for a spring: one undamped period
    double dampingFraction = 1.0; // for a spring: 1 is critical, below 1 overshoots
    Repeat repeat = Repeat::once;

    bool operator==(const Animation&) const = default;

    static Animation linear(double seconds);
    static Animation easeInOut(double seconds);
    static Animation easeOut(double seconds);
    static Animation spring(double response, double dampingFraction);
    Animation repeatForever(bool autoreverses) const;

    // The length of one pass: the duration, or for a spring the time it takes to settle
    // within 0.1 % of its target.
    double cycleDuration() const;
    double progress(double elapsedSeconds) const;
    bool isFinished(double elapsedSeconds) const;
};

// The unrepeated curves, exposed for tests and for painters that time things themselves.
double cubicBezierEase(double x1, double y1, double x2, double y2, double t);
double springProgress(double response, double dampingFraction, double elapsedSeconds);

} // namespace varnelle
