#include "services/services.h"

#include "core/console.h"
#include "core/service_locator.h"
#include "services/config.h"
#include "services/login_status_service.h"

Services& Services::instance()
{
    static Services services;
    return services;
}

QCoro::Task<> Services::ensureInitialized()
{
    if (!_isInitialized)
        co_await _initialize();
}

QCoro::Task<> Services::_initialize()
{
    try {
        auto storage = std::make_shared<LocalStorageService>();
        _localStorageService.set(storage);
        co_await storage->ensureInitialized();

        std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        const CheckAuthResult auth = co_await _checkAuth(accessToken);
        if (auth.accessToken)
            accessToken = auth.accessToken;

        _isAuthValidated.set(auth.isValidated);
        const auto loginStatus = ServiceLocator::instance().get<LoginStatusService>();
        if (auth.isValidated)
            loginStatus->login(*accessToken);
        else
            loginStatus->logout();

        const auto client = co_await createNetworkClient();
        _authService.set(std::make_shared<AuthService>(client, Config::realtorBaseUrl()));

        _isInitialized = true;
    } catch (...) {
        printFailure(QStringLiteral("Services initialize 실패: "));
    }
}

QCoro::Task<CheckAuthResult> Services::_checkAuth(std::optional<QString> accessToken)
{
    CheckAuthResult result{false, accessToken};
    try {
        if (!accessToken)
            throw Failure(QStringLiteral("accessToken을 찾을 수 없습니다."));
        // A client of its own: the container's clients do not exist yet at this point.
        const auto client = co_await createNetworkClient();
        AuthService auth(client, Config::realtorBaseUrl());
        const CheckApiResponse response = co_await auth.check(*accessToken);
        if (response.code == QLatin1String("1000")) {
            result.isValidated = true;
        } else if (response.code == QLatin1String("1111")) {
            co_await _storeRenewedToken(*_localStorageService.get(), response.data, result);
        }
    } catch (...) {
        printFailure(QStringLiteral("_checkAuth 실패: "));
    }
    co_return result;
}

QCoro::Task<> Services::_storeRenewedToken(LocalStorageService& storage, const QJsonValue& data, CheckAuthResult& result)
{
    const QJsonObject user = json::requireObject(data, QStringLiteral("\"data\""));
    const qint64 id = json::toInt64(user.value(QStringLiteral("id")), QStringLiteral("\"id\""));
    co_await storage.saveToLocalStorage(LocalStorageKey::userIdIndex, QString::number(id));
    const QString renewedToken = json::readText(user, QStringLiteral("accessToken"));
    co_await storage.saveToLocalStorage(LocalStorageKey::accessToken, renewedToken);
    result.isValidated = true;
    result.accessToken = renewedToken;
}
