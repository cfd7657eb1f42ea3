#pragma once

#include "core/write_once.h"
#include "services/auth_service.h"
#include "services/connection_state.h"
#include "services/local_storage_service.h"
#include "services/log_service.h"
#include "services/notification_service.h"
#include "services/sign_in_links.h"
#include "services/socket_service.h"
#include "services/updater_service.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

struct CheckAuthResult {
    bool isValidated = false;
    std::optional<QString> accessToken;  // the renewed token after a renewal
    // The backend gave no answer (no connection, time-out, 5xx, a body that does not read):
    // the stored token is trusted for now and checked again once the main screen runs.
    bool isUnconfirmed = false;
};

// The service container: does the one-time start-up work and then holds the services the
// screens use. One instance per process; tests make their own.
class Services {
public:
    Services();
    ~Services();

    static Services& instance();

    // Runs the start-up work unless it already ran; never fails.
    QCoro::Task<> ensureInitialized();

    bool isInitialized() const { return _isInitialized; }
    bool isAuthValidated() const { return _isAuthValidated.get(); }
    // Validated on trust, for want of an answer at start-up.
    bool isAuthUnconfirmed() const { return _isAuthUnconfirmed; }
    VersionCheckStatus isUpdated() const { return _isUpdated.get(); }
    std::shared_ptr<LocalStorageService> localStorageService() const { return _localStorageService.get(); }
    std::shared_ptr<AuthService> authService() const { return _authService.get(); }
    std::shared_ptr<NotificationService> notificationService() const { return _notificationService.get(); }
    std::shared_ptr<SocketService> socketService() const { return _socketService.get(); }
    std::shared_ptr<SignInLinks> signInLinks() const { return _signInLinks.get(); }
    // Whether the agent is cut off; there from the start, since the token check reports to it.
    ConnectionState& connectionState() const { return *_connectionState; }

    // Whether the installed version is still allowed; never fails: without a loaded version
    // document the answer is `failed`.
    QCoro::Task<VersionCheckStatus> checkUpdate();

private:
    QCoro::Task<> _initialize();
    QCoro::Task<CheckAuthResult> _checkAuth(std::optional<QString> accessToken);
    void _trustUntilAnswered(CheckAuthResult& result);
    void _logActivation(const std::optional<QString>& accessToken);
    static QCoro::Task<> _takeMissingUserId(LocalStorageService& storage, AuthService& auth, CheckAuthResult& result);

    WriteOnce<std::shared_ptr<UpdaterService>> _updateService{"_updateService"};
    WriteOnce<std::shared_ptr<LocalStorageService>> _localStorageService{"_localStorageService"};
    WriteOnce<std::shared_ptr<AuthService>> _authService{"_authService"};
    WriteOnce<std::shared_ptr<LogService>> _logService{"_logService"};
    WriteOnce<std::shared_ptr<NotificationService>> _notificationService{"_notificationService"};
    WriteOnce<std::shared_ptr<SocketService>> _socketService{"_socketService"};
    WriteOnce<std::shared_ptr<SignInLinks>> _signInLinks{"_signInLinks"};
    std::unique_ptr<ConnectionState> _connectionState;
    WriteOnce<bool> _isAuthValidated{"_isAuthValidated"};
    WriteOnce<VersionCheckStatus> _isUpdated{"_isUpdated"};
    bool _isAuthUnconfirmed = false;
    bool _isInitialized = false;
};
