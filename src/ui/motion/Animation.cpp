/*
 * Turns seconds since a start into how much of the way a value has travelled, using nothing but
 * the Animation's fields and the arguments. progress() gets the length of a pass from
 * cycleDuration(), folds the elapsed time into one pass, then gives a timing curve the fraction of
 * that pass and a spring the plain seconds. isFinished() compares against the same length, so a
 * single run ends exactly when progress() reaches its final 1.0.
 */
#include "ui/motion/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnelle {

namespace {

// NaN and both infinities become 0, so an infinite duration counts as no duration, not as an
// endless one.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

Animation Animation::linear(double seconds)
{
    Animation a;
    a.curve = Curve::linear;
    a.duration = seconds;
    return a;
}

Animation Animation::easeInOut(double seconds)
{
    Animation a;
    a.curve = Curve::easeInOut;
    a.duration = seconds;
    return a;
}

Animation Animation::easeOut(double seconds)
{
    Animation a;
    a.curve = Curve::easeOut;
    a.duration = seconds;
    return a;
}

Animation Animation::spring(double response, double dampingFraction)
{
    Animation a;
    a.curve = Curve::spring;
    a.response = response;
    a.dampingFraction = dampingFraction;
    return a;
}

Animation Animation::repeatForever(bool autoreverses) const
{
    Animation a = *this;
    a.repeat = autoreverses ? Repeat::loopReversing : Repeat::loop;
    return a;
}

double cubicBezierEase(double x1, double y1, double x2, double y2, double t)
{
    t = std::clamp(finiteOrZero(t), 0.0, 1.0);
    // The curve's ends are fixed at 0 and 1, so only the inner control values are passed. With
    // 0.42 and 0.58 at s = 0.5 this gives 0.1575 + 0.2175 + 0.125 = 0.5.
    const auto bez = [](double p1, double p2, double s) {
        const double u = 1.0 - s;
        return 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s;
    };
    const auto dbez = [](double p1, double p2, double s) {
        const double u = 1.0 - s;
        return 3.0 * u * u * p1 + 6.0 * u * s * (p2 - p1) + 3.0 * s * s * (1.0 - p2);
    };
    // Solve x(s) = t: Newton steps, then bisection if the slope is too flat.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(x1, x2, s) - t;
        if (std::abs(err) < 1e-7)
            return bez(y1, y2, s);
        const double d = dbez(x1, x2, s);
        if (std::abs(d) < 1e-6)
            break;
        s = std::clamp(s - err / d, 0.0, 1.0);
    }
    // Reached on a flat slope or when eight Newton steps fall short. Halving relies on x(s) rising
    // with s, which holds for x1 and x2 within 0..1.
    double lo = 0.0;
    double hi = 1.0;
    s = t;
    for (int i = 0; i < 40; ++i) {
        const double x = bez(x1, x2, s);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2.0;
    }
    return bez(y1, y2, s);
}

double springProgress(double response, double dampingFraction, double t)
{
    t = finiteOrZero(t);
    if (t <= 0.0)
        return 0.0;
    // Negated so that NaN lands here too.
    if (!(response > 0.0) || !std::isfinite(response))
        return 1.0;
    const double zeta = std::max(0.0, finiteOrZero(dampingFraction));
    const double w0 = 2.0 * std::numbers::pi / response;
    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        const double envelope = std::exp(-zeta * w0 * t);
        return 1.0 - envelope * (std::cos(wd * t) + (zeta * w0 / wd) * std::sin(wd * t));
    }
    // Needs its own formula: at exactly 1, wd above and r2 - r1 below would both be zero divisors.
    if (zeta == 1.0)
        return 1.0 - std::exp(-w0 * t) * (1.0 + w0 * t);
    const double root = w0 * std::sqrt(zeta * zeta - 1.0);
    const double r1 = -zeta * w0 + root;
    const double r2 = -zeta * w0 - root;
    // x(0) = 0, x'(0) = 0 for the offset from the target.
    const double c2 = r1 / (r2 - r1);
    const double c1 = -1.0 - c2;
    return 1.0 + c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double Animation::cycleDuration() const
{
    if (curve != Curve::spring)
        return std::max(0.0, finiteOrZero(duration));
    if (!(response > 0.0) || !std::isfinite(response))
        return 0.0;
    const double zeta = std::max(0.0, finiteOrZero(dampingFraction));
    const double w0 = 2.0 * std::numbers::pi / response;
    if (zeta <= 0.0)
        return 10.0 * response; // an undamped spring never settles; cut it off
    // The decay envelope (with a margin for the sine term) falls below 0.1 %.
    const double rate = zeta < 1.0 ? zeta * w0 : w0 * (zeta - std::sqrt(zeta * zeta - 1.0));
    const double margin = zeta < 1.0 ? 1.0 + zeta / std::sqrt(1.0 - zeta * zeta) : 1.0 + 2.0 * zeta;
    // For response 0.55 and damping 1, the rate is about 11.42 and the margin 3, so ln(3000) /
    // 11.42 gives about 0.70 s.
    return std::log(1000.0 * margin) / rate;
}

double Animation::progress(double elapsed) const
{
    elapsed = std::max(0.0, finiteOrZero(elapsed));
    const double cycle = cycleDuration();
    if (cycle <= 0.0)
        return 1.0;

    double local = elapsed;
    bool backwards = false;
    if (repeat != Repeat::once) {
        // With a reversing linear cycle of 2 s, 3.5 s gives n = 1 and local = 1.5; the odd pass
        // runs back, so the result is 1 - 0.75 = 0.25.
        const double n = std::floor(elapsed / cycle);
        local = elapsed - n * cycle;
        backwards = repeat == Repeat::loopReversing && std::fmod(n, 2.0) == 1.0;
    } else if (elapsed >= cycle) {
        return 1.0;
    }

    double p = 0.0;
    const double x = local / cycle;
    switch (curve) {
    case Curve::linear:
        p = x;
        break;
    case Curve::easeInOut:
        p = cubicBezierEase(0.42, 0.0, 0.58, 1.0, x);
        break;
    case Curve::easeOut:
        p = cubicBezierEase(0.0, 0.0, 0.58, 1.0, x);
        break;
    case Curve::spring:
        p = springProgress(response, dampingFraction, local);
        break;
    }
    // Mirrors the value, not the time: a returning spring starts out afresh and may overshoot
    // below 0.
    return backwards ? 1.0 - p : p;
}

bool Animation::isFinished(double elapsed) const
{
    if (repeat != Repeat::once)
        return false;
    return finiteOrZero(elapsed) >= cycleDuration();
}

} // namespace varnelle
