#include "platform/system_proxy.h"

#include <QNetworkProxyFactory>

void useSystemProxy()
{
    // A user behind a company proxy has no other way to reach the backend, and the program
    // has no proxy setting of its own: the desktop's is the one the user already keeps.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QNetworkProxy webSocketProxy(const QUrl& url)
{
    QUrl asWeb = url;
    asWeb.setScheme(url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    // The socket needs a tunnel; a proxy that only fetches web pages cannot carry it.
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(asWeb))) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.capabilities().testFlag(QNetworkProxy::TunnelingCapability))
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}
