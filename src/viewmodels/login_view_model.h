#pragma once

#include "core/view_model.h"
#include "platform/boot_clock_timer.h"
#include "services/auth_service.h"
#include "services/local_storage_service.h"
#include "services/retry_schedule.h"
#include "services/token_check.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class ConnectionState;

enum class LoginStatus { initial, loading, success, failure };

struct LoginState {
    LoginStatus status = LoginStatus::initial;
    std::optional<QString> userIdIndex;  // decimal user id of the last success

    // Without a new userIdIndex the current one is kept, so a failure after a success still
    // carries it.
    LoginState copyWith(LoginStatus newStatus, std::optional<QString> newUserIdIndex = std::nullopt) const;
};

struct LoginEvent {};
struct UpdateUserIdEvent : LoginEvent {
    explicit UpdateUserIdEvent(QString value) : userId(std::move(value)) {}
    QString userId;
};
struct UpdatePasswordEvent : LoginEvent {
    explicit UpdatePasswordEvent(QString value) : password(std::move(value)) {}
    QString password;
};
struct SaveUserIdEvent : LoginEvent {};
struct RemoveUserIdEvent : LoginEvent {};
struct LoginLoadingEvent : LoginEvent {};
struct LoginSuccessEvent : LoginEvent {
    // A renewal that the token check brought is stored already.
    enum class Origin { login, refresh, tokenCheck };
    LoginSuccessEvent(QString token, QString index, Origin from = Origin::login)
        : accessToken(std::move(token)), userIdIndex(std::move(index)), origin(from)
    {
    }
    QString accessToken;
    QString userIdIndex;
    // A refresh never writes the login screen's message, so a failure to keep its token
    // must not either.
    Origin origin;
};
struct LoginFailureEvent : LoginEvent {};
struct UpdateFeedbackMessageEvent : LoginEvent {
    explicit UpdateFeedbackMessageEvent(QString text) : message(std::move(text)) {}
    QString message;
};
struct RefreshAccessToken : LoginEvent {};
struct ClearTokenRefreshTimer : LoginEvent {};

// Behind the login screen: signs the agent in, remembers or forgets the login ID, and while
// the main screen is open renews the access token every period. The period counts time
// asleep, so a renewal that fell due during a suspend runs at wake-up. Only the backend's
// refusal ends the session (failure, with the "expired" message); a renewal that got no
// answer is tried again on a backoff.
class LoginViewModel : public ViewModel<LoginState, LoginEvent> {
public:
    static constexpr std::chrono::milliseconds defaultRefreshPeriod = std::chrono::seconds(3000);

    // `connection` hears whether the backend answered.
    LoginViewModel(std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService,
                   ConnectionState& connection, std::chrono::milliseconds refreshPeriod = defaultRefreshPeriod, RetryDelays retryDelays = {},
                   QObject* parent = nullptr);

    // The start-up check of the stored token got no answer: the main screen opened on trust,
    // and the token is checked again as soon as the renewal starts, until the backend answers.
    void confirmStoredTokenOnStart() { _isTokenUnconfirmed = true; }
    bool isTokenUnconfirmed() const { return _isTokenUnconfirmed; }

    // Never fails: gives the signed-in agent's userIdIndex, or absent after a failure.
    QCoro::Task<std::optional<QString>> login();
    // The remembered ID, or "" when none is stored.
    QCoro::Task<QString> loadSavedUserId();
    void cancelTokenRefreshInterval();
    void close() override;

    const QString& userId() const { return _userId; }
    const QString& password() const { return _password; }
    const QString& feedbackMessage() const { return _feedbackMessage; }
    bool isRefreshTimerRunning() const { return _refreshTimer != nullptr; }
    bool isRetryPending() const { return _retry->isPending(); }

private:
    QCoro::Task<> _onLoginSuccess(LoginSuccessEvent event);
    void _startTokenRefreshInterval();
    QCoro::Task<> _refreshToken();
    QCoro::Task<> _confirmStoredToken();
    void _onStoredTokenChecked(const TokenCheckAnswer& answer);
    void _retryTokenWork();
    void _onBackendAnswered();
    void _onNoAnswer(const QString& prefix);
    void _askAgainLater();
    void _endSession();

    std::shared_ptr<AuthService> _authService;
    std::shared_ptr<LocalStorageService> _localStorageService;
    ConnectionState& _connection;
    std::chrono::milliseconds _refreshPeriod;
    // A child deleted later: the renewal it starts may end the screen, and with it the
    // timer, before its own timeout() has returned.
    QPointer<BootClockTimer> _refreshTimer;
    // The renewal or the start-up check, again, after a failure without an answer.
    RetrySchedule* _retry;
    bool _isTokenUnconfirmed = false;
    QString _userId;
    QString _password;
    QString _feedbackMessage;
};
