#pragma once

#include <QtGlobal>

#include <functional>

// Reconnection delays as the reference Socket.IO client computes them: min * factor^attempt,
// jittered by up to ±jitter of itself (one random draw picks both size and sign), then
// capped at max. The exponent is clamped so that hours of failures keep giving max instead
// of overflowing to a zero delay.
class Backoff {
public:
    using RandomSource = std::function<double()>;  // uniform in [0, 1)

    Backoff(qint64 minMs, qint64 maxMs, double jitter, RandomSource random, double factor = 2);

    qint64 duration();
    void reset() { _attempts = 0; }
    int attempts() const { return _attempts; }

private:
    qint64 _minMs;
    qint64 _maxMs;
    double _jitter;
    double _factor;
    RandomSource _random;
    int _attempts = 0;
};
