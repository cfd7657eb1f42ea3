#include "platform/system_proxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QThreadPool>

#include <chrono>

namespace {

constexpr std::chrono::minutes keepAnswer{1};

struct KeptProxy {
    QNetworkProxy proxy;
    QDeadlineTimer expiry;
};

// Only the UI thread reads and writes it.
QHash<QString, KeptProxy>& keptProxies()
{
    static QHash<QString, KeptProxy> kept;
    return kept;
}

QString keyOf(const QUrl& url)
{
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') + QString::number(url.port());
}

void deliver(QPointer<QObject> context, std::function<void(const QNetworkProxy&)> done, QNetworkProxy proxy)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, done = std::move(done), proxy] {
            if (context)
                done(proxy);
        },
        Qt::QueuedConnection);
}

}  // namespace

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

void lookUpWebSocketProxy(const QUrl& url, QObject* context, std::function<void(const QNetworkProxy&)> done)
{
    const QString key = keyOf(url);
    const auto kept = keptProxies().constFind(key);
    if (kept != keptProxies().cend() && !kept->expiry.hasExpired())
        return deliver(context, std::move(done), kept->proxy);
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([url, key, guard, done = std::move(done)]() mutable {
        const QNetworkProxy proxy = webSocketProxy(url);
        // Kept on the UI thread, where the table lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [key, guard, done = std::move(done), proxy] {
                keptProxies().insert(key, KeptProxy{proxy, QDeadlineTimer(keepAnswer)});
                if (guard)
                    done(proxy);
            },
            Qt::QueuedConnection);
    });
}

void forgetWebSocketProxies()
{
    keptProxies().clear();
}
