#include "services/services.h"

#include "core/console.h"
#include "platform/package_info.h"
#include "core/service_locator.h"
#include "core/startup_trace.h"
#include "services/config.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/remote_config_service.h"
#include "services/session_end.h"

namespace {

// The usage log's outcome changes nothing at start-up, so its failures end here.
QCoro::Task<> logIgnoringFailure(std::shared_ptr<LogService> logService, std::optional<QString> accessToken, LogRequest request)
{
    try {
        co_await logService->log(std::move(accessToken), std::move(request));
    } catch (...) {
    }
}

}  // namespace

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
        _updateService.set(std::make_shared<UpdaterService>());
        auto storage = std::make_shared<LocalStorageService>();
        _localStorageService.set(storage);
        co_await storage->ensureInitialized();
        traceStartup("secret store answered");

        std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        const CheckAuthResult auth = co_await _checkAuth(accessToken);
        traceStartup("token checked");
        if (auth.accessToken)
            accessToken = auth.accessToken;
        const VersionCheckStatus versionCheck = co_await checkUpdate();
        _isUpdated.set(versionCheck);

        _isAuthValidated.set(auth.isValidated);
        _isAuthUnconfirmed = auth.isUnconfirmed;
        const auto loginStatus = ServiceLocator::instance().get<LoginStatusService>();
        if (auth.isValidated)
            loginStatus->login(*accessToken);
        else
            loginStatus->logout();

        const auto client = co_await createNetworkClient();
        const QString baseUrl = Config::realtorBaseUrl();
        _authService.set(std::make_shared<AuthService>(client, baseUrl));
        _logService.set(std::make_shared<LogService>(client, baseUrl));
        _notificationService.set(std::make_shared<NotificationService>(client, baseUrl));
        _socketService.set(std::make_shared<SocketService>());

        _isInitialized = true;
        traceStartup("services set up");
        _logActivation(accessToken);
    } catch (...) {
        printFailure(QStringLiteral("Services initialize 실패: "));
    }
}

QCoro::Task<VersionCheckStatus> Services::checkUpdate()
{
    try {
        const QString requiredVersion = ServiceLocator::instance().get<RemoteConfigService>()->configData().requiredVersion;
        const auto updater = _updateService.get();
        co_return co_await updater->checkVersion(requiredVersion);
    } catch (...) {
        // No document means no known requirement: start as usual.
        co_return VersionCheckStatus::failed;
    }
}

void Services::_logActivation(const std::optional<QString>& accessToken)
{
    LogRequest request{QStringLiteral("REALTOR_DESKTOP_APP_ACTIVATION"), LogRequest::now(), PackageInfo::current().version};
    // Started and not waited for.
    logIgnoringFailure(_logService.get(), accessToken, std::move(request));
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
            co_await _takeMissingUserId(*_localStorageService.get(), auth, result);
        } else if (response.code == QLatin1String("1111")) {
            co_await _storeRenewedToken(*_localStorageService.get(), response.data, result);
        }
    } catch (...) {
        printFailure(QStringLiteral("_checkAuth 실패: "));
        // A PC that starts before its network must not lose a good login: only a refusal
        // by the backend counts against the token.
        if (accessToken && !result.isValidated && !isSessionRefusal(std::current_exception()))
            _trustUntilAnswered(result);
    }
    co_return result;
}

void Services::_trustUntilAnswered(CheckAuthResult& result)
{
    result.isValidated = true;
    result.isUnconfirmed = true;
    ConnectionState::instance().reportBackendReachable(false);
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

QCoro::Task<> Services::_takeMissingUserId(LocalStorageService& storage, AuthService& auth, CheckAuthResult& result)
{
    if (co_await storage.getFromLocalStorage(LocalStorageKey::userIdIndex))
        co_return;
    // A token kept without the agent's id (settings an earlier version lost to a full disk)
    // would sign in with no real-time connection at all. The check's 1000 carries no user; a
    // renewal's answer does, with the token to present from then on.
    try {
        const LoginResponse renewed = co_await auth.refresh(*result.accessToken);
        if (renewed.code != QLatin1String("1000") && renewed.code != QLatin1String("1111"))
            throw Failure(QStringLiteral("the renewal answered %1").arg(renewed.code));
        co_await storage.saveToLocalStorage(LocalStorageKey::userIdIndex, QString::number(renewed.data.id));
        co_await storage.saveToLocalStorage(LocalStorageKey::accessToken, renewed.data.accessToken);
        result.accessToken = renewed.data.accessToken;
    } catch (...) {
        // The check said the token is good: the agent stays signed in, without live messages
        // until the next start or sign-in.
        printFailure(QStringLiteral("_checkAuth: no user id is stored, and the renewal did not give it: "));
    }
}
