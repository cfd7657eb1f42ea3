#pragma once

#include <QObject>

// Whether the agent is cut off: the backend did not answer, or the real-time connection is
// down. The screens show it; every routine that retries on a backoff listens for its
// `restored` to try again at once instead of waiting out its delay.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    static ConnectionState& instance();

    bool isOffline() const { return _isBackendUnreachable || _isRealtimeDown; }
    bool isBackendUnreachable() const { return _isBackendUnreachable; }
    bool isRealtimeDown() const { return _isRealtimeDown; }

    // Any answer of the backend, good or bad, means it is reachable.
    void reportBackendReachable(bool reachable);
    void reportRealtimeUp(bool up);
    // Back to the state of a fresh start, for a new session.
    void reset();

signals:
    void offlineChanged(bool isOffline);
    // Something that was down came back: a good moment for every pending retry.
    void restored();

private:
    void _update(bool& flag, bool value);

    bool _isBackendUnreachable = false;
    bool _isRealtimeDown = false;
};
