/*
 * Hands an address to the desktop only after a check that depends on its scheme; openUrl runs the
 * same path and drops the answer.
 */
#include "platform/open_url.h"

#include "platform/url_scheme_handler.h"

#include <QDesktopServices>
#include <QUrl>

QCoro::Task<> openUrl(QString text)
{
    co_await openUrlIfPossible(std::move(text));
}

QCoro::Task<bool> openUrlIfPossible(QString text)
{
    const QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    const QString scheme = url.scheme();  // QUrl gives it in lower case
    bool canOpen = false;
    // "https:" alone fails for want of a host, while "mailto:someone", which has none either, is
    // decided by the handler query.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        canOpen = !url.host().isEmpty();
    else
        canOpen = co_await hasDefaultHandler(scheme);
    if (canOpen)
        QDesktopServices::openUrl(url);
    co_return canOpen;
}
