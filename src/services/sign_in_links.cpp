#include "services/sign_in_links.h"

#include "core/service_locator.h"
#include "platform/open_url.h"
#include "services/config.h"
#include "services/login_status_service.h"

#include <QUrl>

SignInLinks::SignInLinks(std::shared_ptr<LocalStorageService> localStorageService) : _localStorageService(std::move(localStorageService)) {}

QString SignInLinks::link(const QString& accessToken, const QString& linkUrl)
{
    // Joined as they are: a link with a query of its own adds its parameters, and a "#" in it
    // starts the link's fragment. Parsing only escapes what may not stand in a URI.
    const QString joined = Config::adminUrl() + QStringLiteral("login-token?x-auth-token=") + accessToken + QStringLiteral("&callback-url=")
                           + linkUrl;
    QString text = QUrl(joined, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    // Qt leaves brackets alone after the path; they are delimiters that a query may not hold.
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        QString tail = text.mid(query);
        tail.replace(QLatin1Char('['), QLatin1String("%5B")).replace(QLatin1Char(']'), QLatin1String("%5D"));
        text = text.left(query) + tail;
    }
    return text;
}

QCoro::Task<QString> SignInLinks::withStoredToken(QString linkUrl) const
{
    const auto storage = _localStorageService;
    const std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
    co_return link(accessToken.value_or(QString()), linkUrl);
}

QCoro::Task<bool> SignInLinks::open(QString linkUrl) const
{
    const auto status = ServiceLocator::instance().get<LoginStatusService>()->value();
    const QString signInLink = link(status->accessToken.value_or(QString()), linkUrl);
    co_return co_await openPrivateUrl(signInLink);
}
