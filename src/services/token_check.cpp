#include "services/token_check.h"

#include "core/json_reader.h"
#include "services/session_end.h"

TokenCheck::TokenCheck(std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService)
    : _authService(std::move(authService)), _localStorageService(std::move(localStorageService))
{
}

QCoro::Task<TokenCheckAnswer> TokenCheck::check(QString accessToken) const
{
    // This object may be gone by the time the backend answers.
    const auto authService = _authService;
    const auto storage = _localStorageService;
    try {
        const CheckApiResponse response = co_await authService->check(std::move(accessToken));
        if (response.code == ResultCode::success)
            co_return TokenCheckAnswer{TokenVerdict::valid};
        if (response.code != ResultCode::tokenRenewed)
            co_return TokenCheckAnswer{TokenVerdict::refused};
        UserModel renewed = co_await _storeRenewed(*storage, response.data);
        co_return TokenCheckAnswer{TokenVerdict::renewed, std::move(renewed)};
    } catch (...) {
        // Only the backend's own refusal says anything about the token.
        const std::exception_ptr failure = std::current_exception();
        co_return TokenCheckAnswer{isSessionRefusal(failure) ? TokenVerdict::refused : TokenVerdict::noAnswer, std::nullopt, failure};
    }
}

QCoro::Task<UserModel> TokenCheck::_storeRenewed(LocalStorageService& storage, QJsonValue data)
{
    const QJsonObject user = json::requireObject(data, QStringLiteral("\"data\""));
    const qint64 id = json::toInt64(user.value(QStringLiteral("id")), QStringLiteral("\"id\""));
    co_await storage.saveToLocalStorage(LocalStorageKey::userIdIndex, QString::number(id));
    QString accessToken = json::readText(user, QStringLiteral("accessToken"));
    co_await storage.saveToLocalStorage(LocalStorageKey::accessToken, accessToken);
    co_return UserModel{id, std::move(accessToken)};
}

bool TokenCheck::isRenewal(const LoginResponse& refreshAnswer)
{
    return refreshAnswer.code == ResultCode::success || refreshAnswer.code == ResultCode::tokenRenewed;
}
