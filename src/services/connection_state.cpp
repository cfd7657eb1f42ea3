#include "services/connection_state.h"

ConnectionState& ConnectionState::instance()
{
    static ConnectionState state;
    return state;
}

void ConnectionState::reportBackendReachable(bool reachable)
{
    _update(_isBackendUnreachable, !reachable);
}

void ConnectionState::reportRealtimeUp(bool up)
{
    _update(_isRealtimeDown, !up);
}

void ConnectionState::reset()
{
    _update(_isBackendUnreachable, false);
    _update(_isRealtimeDown, false);
}

void ConnectionState::_update(bool& flag, bool value)
{
    if (flag == value)
        return;
    const bool wasOffline = isOffline();
    flag = value;
    if (wasOffline != isOffline())
        emit offlineChanged(isOffline());
    if (!value)
        emit restored();
}
