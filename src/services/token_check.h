#pragma once

#include "models/user_model.h"
#include "services/auth_service.h"
#include "services/local_storage_service.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// What the backend said of a token shown to its check.
enum class TokenVerdict {
    valid,     // the token stands
    renewed,   // the backend issued a new one, stored before the answer is given
    refused,   // the backend will not take it: the session is over
    noAnswer,  // no word on the token: no connection, a time-out, 5xx, a body that does not read
};

struct TokenCheckAnswer {
    TokenVerdict verdict = TokenVerdict::noAnswer;
    // With `renewed`: the agent and the token to present from now on.
    std::optional<UserModel> renewed{};
    // What went wrong, for the caller's console line: none where the backend answered with a
    // code of its own.
    std::exception_ptr failure{};
};

// The one reading of the backend's codes for a token: the start-up check, the check of a token
// the start-up could not confirm and the check before a rejoin all ask here. A renewed token
// is stored here too (the agent's id first, then the token), so every request after the answer
// presents it; making it the login status's token is left to the caller.
class TokenCheck {
public:
    TokenCheck(std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService);

    // Never fails: every failure is in the answer.
    QCoro::Task<TokenCheckAnswer> check(QString accessToken) const;

    // A renewal (refresh) hands out the agent with the token to present under either success
    // code; any other code ends the session.
    static bool isRenewal(const LoginResponse& refreshAnswer);

private:
    static QCoro::Task<UserModel> _storeRenewed(LocalStorageService& storage, QJsonValue data);

    std::shared_ptr<AuthService> _authService;
    std::shared_ptr<LocalStorageService> _localStorageService;
};
