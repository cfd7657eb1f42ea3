#include "platform/restart_policy.h"

RestartPolicy::Verdict RestartPolicy::onEnd(quint32 exitCode, qint64 nowMs)
{
    if (exitCode == 0)
        return Verdict::Ended;
    if (restartsInWindow(nowMs) >= maxRestarts)
        return Verdict::TooManyRestarts;
    _restarts.push_back(nowMs);
    return Verdict::Restart;
}

int RestartPolicy::restartsInWindow(qint64 nowMs)
{
    const qint64 windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
    while (!_restarts.empty() && nowMs - _restarts.front() >= windowMs)
        _restarts.pop_front();
    return int(_restarts.size());
}
