#include "services/services.h"

#include "core/console.h"
#include "core/service_locator.h"
#include "core/startup_trace.h"
#include "platform/package_info.h"
#include "services/config.h"
#include "services/login_status_service.h"
#include "services/remote_config_service.h"
#include "services/token_check.h"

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

Services::Services() : _connectionState(std::make_unique<ConnectionState>()) {}

Services::~Services() = default;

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
        _signInLinks.set(std::make_shared<SignInLinks>(storage));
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

// `configData()` throws until `RemoteConfigService` has loaded a document, so that load has to
// come before this call for a real comparison.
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

// The service and token are passed on by value, since the coroutine may go on after this call has
// returned and its reference argument is gone.
void Services::_logActivation(const std::optional<QString>& accessToken)
{
    LogRequest request{QStringLiteral("REALTOR_DESKTOP_APP_ACTIVATION"), LogRequest::now(), PackageInfo::current().version};
    // Started and not waited for.
    logIgnoringFailure(_logService.get(), accessToken, std::move(request));
}

QCoro::Task<CheckAuthResult> Services::_checkAuth(std::optional<QString> accessToken)
{
    const QString failed = QStringLiteral("_checkAuth 실패: ");
    CheckAuthResult result{false, accessToken};
    try {
        if (!accessToken)
            throw Failure(QStringLiteral("accessToken을 찾을 수 없습니다."));
        // A client of its own: the container's clients do not exist yet at this point.
        const auto client = co_await createNetworkClient();
        const auto auth = std::make_shared<AuthService>(client, Config::realtorBaseUrl());
        const auto storage = _localStorageService.get();
        const TokenCheck tokenCheck(auth, storage);
        const TokenCheckAnswer answer = co_await tokenCheck.check(*accessToken);
        if (answer.failure)
            printFailure(failed, answer.failure);
        switch (answer.verdict) {
        case TokenVerdict::valid:
            result.isValidated = true;
            co_await _takeMissingUserId(*storage, *auth, result);
            break;
        case TokenVerdict::renewed:
            result.isValidated = true;
            result.accessToken = answer.renewed->accessToken;
            break;
        case TokenVerdict::refused:
            break;
        case TokenVerdict::noAnswer:
            // A PC that starts before its network must not lose a good login: only a refusal
            // by the backend counts against the token.
            _trustUntilAnswered(result);
            break;
        }
    } catch (...) {
        printFailure(failed);
        // Nothing was asked of the backend (no client could be made): no word against the token.
        if (accessToken && !result.isValidated)
            _trustUntilAnswered(result);
    }
    co_return result;
}

void Services::_trustUntilAnswered(CheckAuthResult& result)
{
    result.isValidated = true;
    result.isUnconfirmed = true;
    _connectionState->reportBackendReachable(false);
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
        if (!TokenCheck::isRenewal(renewed))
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
