/*
 * Hands out growing reconnection delays: each duration() call counts one attempt and returns its
 * wait, until reset() starts the growth over.
 */
#include "socketio/backoff.h"

#include <algorithm>
#include <cmath>

namespace {
// 2^40 seconds' worth of growth is far past any cap and still finite.
constexpr int largestExponent = 40;
}  // namespace

Backoff::Backoff(qint64 minMs, qint64 maxMs, double jitter, RandomSource random, double factor)
    : _minMs(minMs), _maxMs(maxMs), _jitter(jitter), _factor(factor), _random(std::move(random))
{
}

qint64 Backoff::duration()
{
    const int exponent = std::min(_attempts, largestExponent);
    if (_attempts < std::numeric_limits<int>::max())
        ++_attempts;
    double ms = double(_minMs) * std::pow(_factor, exponent);
    if (_jitter > 0) {
        const double draw = _random();
        const double deviation = std::floor(draw * _jitter * ms);
        // With 1000 ms, jitter 0.5 and a draw of 0.75, the deviation is 375 and the digit 7 is
        // odd, giving 1375.
        ms = (int(std::floor(draw * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
    }
    return qint64(std::min(ms, double(_maxMs)));
}
