#include "viewmodels/login_view_model.h"

#include "core/console.h"
#include "core/service_locator.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/session_end.h"

namespace {

const QString loginFailed = QStringLiteral("로그인에 실패했습니다.");

// The backend names the reason of a refused login in the body of its error answer.
QString messageForRefusal(const QJsonValue& body)
{
    const QString code = body.toObject().value(QStringLiteral("code")).toString();
    if (code == ResultCode::unknownLoginId)
        return QStringLiteral("아이디를 정확히 입력해 주세요.");
    if (code == ResultCode::wrongPassword)
        return QStringLiteral("비밀번호를 정확히 입력해 주세요.");
    if (code == ResultCode::accessRestricted)
        return QStringLiteral("접근이 제한되었습니다.");
    return loginFailed;
}

// A login hands out the agent with the new token under either code.
bool isLoggedIn(const LoginResponse& answer)
{
    return answer.code == ResultCode::loggedIn || answer.code == ResultCode::tokenRenewed;
}

}  // namespace

LoginState LoginState::copyWith(LoginStatus newStatus, std::optional<QString> newUserIdIndex) const
{
    return {newStatus, newUserIdIndex ? newUserIdIndex : userIdIndex};
}

LoginViewModel::LoginViewModel(std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService,
                               ConnectionState& connection, std::chrono::milliseconds refreshPeriod, RetryDelays retryDelays, QObject* parent)
    : ViewModel(LoginState{}, parent),
      _authService(std::move(authService)),
      _localStorageService(std::move(localStorageService)),
      _connection(connection),
      _refreshPeriod(refreshPeriod),
      _retry(new RetrySchedule(connection, retryDelays, this))
{
    connect(_retry, &RetrySchedule::due, this, &LoginViewModel::_retryTokenWork);
    on<UpdateUserIdEvent>([this](const UpdateUserIdEvent& event) { _userId = event.userId; });
    on<UpdatePasswordEvent>([this](const UpdatePasswordEvent& event) { _password = event.password; });
    on<UpdateFeedbackMessageEvent>([this](const UpdateFeedbackMessageEvent& event) { _feedbackMessage = event.message; });
    on<SaveUserIdEvent>([this](const SaveUserIdEvent&) {
        fireAndForget(_localStorageService->saveToLocalStorage(LocalStorageKey::userId, _userId),
                      QStringLiteral("saving the login ID failed: "));
    });
    on<RemoveUserIdEvent>([this](const RemoveUserIdEvent&) {
        fireAndForget(_localStorageService->removeFromLocalStorage(LocalStorageKey::userId), QStringLiteral("removing the login ID failed: "));
    });
    on<LoginLoadingEvent>([this](const LoginLoadingEvent&) { publish(state()->copyWith(LoginStatus::loading)); });
    on<LoginFailureEvent>([this](const LoginFailureEvent&) { publish(state()->copyWith(LoginStatus::failure)); });
    onAsync<LoginSuccessEvent>([this](LoginSuccessEvent event) { return _onLoginSuccess(std::move(event)); });
    on<RefreshAccessToken>([this](const RefreshAccessToken&) { _startTokenRefreshInterval(); });
    on<ClearTokenRefreshTimer>([this](const ClearTokenRefreshTimer&) { cancelTokenRefreshInterval(); });
}

QCoro::Task<std::optional<QString>> LoginViewModel::login()
{
    QPointer self(this);
    const auto authService = _authService;
    LoginRequest request{_userId, _password};
    add(LoginLoadingEvent{});
    QString message = loginFailed;
    try {
        const LoginResponse response = co_await authService->login(std::move(request));
        if (isLoggedIn(response)) {
            QString userIdIndex = QString::number(response.data.id);
            if (self) {
                // The login screen opens again with an empty password box; a password kept
                // here would sign the next agent in with this one's.
                _password.clear();
                add(LoginSuccessEvent{response.data.accessToken, userIdIndex});
            }
            co_return userIdIndex;
        }
    } catch (const HttpError& refusal) {
        message = messageForRefusal(refusal.body());
    } catch (...) {
    }
    // The message goes first so that it is in place when the screen rebuilds for the failure.
    if (self) {
        add(UpdateFeedbackMessageEvent{message});
        add(LoginFailureEvent{});
    }
    co_return std::nullopt;
}

QCoro::Task<> LoginViewModel::_onLoginSuccess(LoginSuccessEvent event)
{
    QPointer self(this);
    const auto storage = _localStorageService;
    // The login status comes first: whoever reacts to the success must see the agent signed in.
    ServiceLocator::instance().get<LoginStatusService>()->login(event.accessToken);
    bool isStored = event.origin == LoginSuccessEvent::Origin::tokenCheck;
    if (!isStored) {
        try {
            co_await storage->saveToLocalStorage(LocalStorageKey::userIdIndex, event.userIdIndex);
            co_await storage->saveToLocalStorage(LocalStorageKey::accessToken, event.accessToken);
            isStored = true;
        } catch (...) {
            printFailure(QStringLiteral("LoginViewModel._onLoginSuccess: "));
        }
    }
    if (!self)
        co_return;
    if (isStored) {
        publish(state()->copyWith(LoginStatus::success, event.userIdIndex));
        co_return;
    }
    // Without this the login screen would stay in loading for ever. A login whose token
    // could not be kept leaves the agent signed out, as on the screen.
    if (event.origin == LoginSuccessEvent::Origin::login) {
        ServiceLocator::instance().get<LoginStatusService>()->logout();
        add(UpdateFeedbackMessageEvent{loginFailed});
    }
    add(LoginFailureEvent{});
}

QCoro::Task<QString> LoginViewModel::loadSavedUserId()
{
    // The screen opens with an empty password box, after a logout too; a password kept
    // from before would be sent with whatever ID is typed next.
    _password.clear();
    QPointer self(this);
    const auto storage = _localStorageService;
    const std::optional<QString> saved = co_await storage->getFromLocalStorage(LocalStorageKey::userId);
    QString userId = saved.value_or(QString());
    if (self) {
        _userId = userId;
        add(UpdateUserIdEvent{userId});
    }
    co_return userId;
}

void LoginViewModel::_startTokenRefreshInterval()
{
    cancelTokenRefreshInterval();
    // On the boot clock: a QTimer stands still while the machine sleeps, and a laptop that
    // slept past the token's life would otherwise renew it only a whole period after waking.
    _refreshTimer = new BootClockTimer(this);
    // Re-armed before the renewal starts, so ticks keep the period whether or not the
    // previous renewal has finished. Periods missed asleep give one renewal at wake-up.
    connect(_refreshTimer, &BootClockTimer::timeout, this, [this, timer = _refreshTimer.data()] {
        timer->start(_refreshPeriod.count());
        fireAndForget(_refreshToken(), QStringLiteral("token refresh failed: "));
    });
    _refreshTimer->start(_refreshPeriod.count());
    if (_isTokenUnconfirmed)
        fireAndForget(_confirmStoredToken(), QStringLiteral("token check failed: "));
}

void LoginViewModel::cancelTokenRefreshInterval()
{
    _retry->cancel();
    if (!_refreshTimer)
        return;
    _refreshTimer->stop();
    _refreshTimer->deleteLater();
    _refreshTimer = nullptr;
}

QCoro::Task<> LoginViewModel::_refreshToken()
{
    QPointer self(this);
    const auto storage = _localStorageService;
    const auto authService = _authService;
    try {
        const std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        if (!accessToken) {
            // Nothing left to present: the session is gone already.
            if (self)
                _endSession();
            co_return;
        }
        const LoginResponse response = co_await authService->refresh(*accessToken);
        if (!self)
            co_return;
        _onBackendAnswered();
        if (TokenCheck::isRenewal(response))
            add(LoginSuccessEvent{response.data.accessToken, QString::number(response.data.id), LoginSuccessEvent::Origin::refresh});
        else
            _endSession();
    } catch (...) {
        if (self)
            _onNoAnswer(QStringLiteral("LoginViewModel._refreshToken: "));
    }
}

QCoro::Task<> LoginViewModel::_confirmStoredToken()
{
    QPointer self(this);
    const auto storage = _localStorageService;
    const TokenCheck tokenCheck(_authService, storage);
    try {
        const std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        if (!accessToken) {
            if (self)
                _endSession();
            co_return;
        }
        const TokenCheckAnswer answer = co_await tokenCheck.check(*accessToken);
        if (self)
            _onStoredTokenChecked(answer);
    } catch (...) {
        if (self)
            _onNoAnswer(QStringLiteral("LoginViewModel._confirmStoredToken: "));
    }
}

void LoginViewModel::_onStoredTokenChecked(const TokenCheckAnswer& answer)
{
    if (answer.failure)
        printFailure(QStringLiteral("LoginViewModel._confirmStoredToken: "), answer.failure);
    if (answer.verdict == TokenVerdict::noAnswer)
        return _askAgainLater();
    _onBackendAnswered();
    if (answer.verdict == TokenVerdict::refused)
        return _endSession();
    _isTokenUnconfirmed = false;
    if (answer.verdict == TokenVerdict::renewed)
        add(LoginSuccessEvent{answer.renewed->accessToken, QString::number(answer.renewed->id), LoginSuccessEvent::Origin::tokenCheck});
}

void LoginViewModel::_retryTokenWork()
{
    if (_isTokenUnconfirmed)
        fireAndForget(_confirmStoredToken(), QStringLiteral("token check failed: "));
    else
        fireAndForget(_refreshToken(), QStringLiteral("token refresh failed: "));
}

void LoginViewModel::_onBackendAnswered()
{
    _retry->succeeded();
    _connection.reportBackendReachable(true);
}

void LoginViewModel::_onNoAnswer(const QString& prefix)
{
    printFailure(prefix);
    if (isSessionRefusal(std::current_exception())) {
        _onBackendAnswered();
        _endSession();
        return;
    }
    _askAgainLater();
}

void LoginViewModel::_askAgainLater()
{
    // No word from the backend about the token: keep the agent signed in and ask again.
    _connection.reportBackendReachable(false);
    _retry->retryLater();
}

void LoginViewModel::_endSession()
{
    _retry->cancel();
    // The message goes first so that it is in place when the login screen is built.
    add(UpdateFeedbackMessageEvent{sessionExpiredMessage});
    add(LoginFailureEvent{});
}

void LoginViewModel::close()
{
    cancelTokenRefreshInterval();
    ViewModel::close();
}
