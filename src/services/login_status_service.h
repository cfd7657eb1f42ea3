#pragma once

#include "core/observable.h"

#include <QString>

#include <optional>

struct LoginStatusState {
    bool isLoggedIn = false;
    std::optional<QString> accessToken;  // absent while signed out
};

// The process-wide answer to "is an agent signed in, and with which token".
class LoginStatusService : public Observable<LoginStatusState> {
public:
    LoginStatusService();

    // Also how a renewed token becomes current while signed in.
    void login(const QString& accessToken);
    void logout();
};
