#pragma once

#include <QNetworkProxy>
#include <QUrl>

#include <functional>

class QObject;

// Sends all of the program's traffic (REST calls, the real-time socket, the installer
// download) through the proxy the desktop is set up with. Call once, after the application
// object exists and before the first request. Qt then asks the system per request: on Linux
// through libproxy, which reads http_proxy, https_proxy and no_proxy among others; on Windows
// from the user's Internet settings. Loopback addresses never go through a proxy.
void useSystemProxy();

// The proxy for a WebSocket to `url` (ws or wss): the one the system chooses for the same
// address over http or https, or NoProxy. Left to itself, QWebSocket asks as a bare TCP
// connection, and libproxy answers those from http_proxy alone, so a wss socket would pass
// by an https_proxy that the REST calls to the same host go through.
QNetworkProxy webSocketProxy(const QUrl& url);

// webSocketProxy off the UI thread: finding the proxy may take seconds (a PAC script, WPAD on
// Windows), and a reconnection loop must not freeze the window. `done` runs on the UI thread
// unless `context` is gone by then. An answer is kept per scheme, host and port for a minute.
void lookUpWebSocketProxy(const QUrl& url, QObject* context, std::function<void(const QNetworkProxy&)> done);
// Forgets the kept answers (tests that change the proxy settings).
void forgetWebSocketProxies();
