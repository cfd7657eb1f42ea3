/*
 * Turns login, refresh, check and logout into HTTP requests and their JSON answers into typed
 * responses. Each of these calls awaits _send and hands the returned object to the matching
 * fromJson. No token is kept here: the caller passes one in, and a new one goes back inside the
 * response. Failures in sending or parsing reach the caller as exceptions.
 */
#include "services/auth_service.h"

#include "core/console.h"

OrderedJsonObject LoginRequest::toJson() const
{
    return {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

LoginResponse LoginResponse::fromJson(const QJsonObject& json)
{
    try {
        return {ApiResponse<UserModel>::fromJson(json, [](const QJsonObject& envelope) {
            return UserModel::fromJson(json::readObject(envelope, QStringLiteral("data")));
        })};
    } catch (...) {
        // Logged and rethrown, so a bad envelope and a bad user both still fail the awaiting login
        // or refresh.
        printFailure(QStringLiteral("Error parsing LoginResponse: "));
        throw;
    }
}

OrderedJsonObject LoginResponse::toJson() const
{
    return ApiResponse<UserModel>::toJson([](const UserModel& user) { return user.toJson(); });
}

CheckApiResponse CheckApiResponse::fromJson(const QJsonObject& json)
{
    // The value stays raw JSON: an answer without "data" gives an undefined value here, not an
    // error.
    return {ApiResponse<QJsonValue>::fromJson(json, [](const QJsonObject& envelope) { return envelope.value(QStringLiteral("data")); })};
}

OrderedJsonObject CheckApiResponse::toJson() const
{
    return ApiResponse<QJsonValue>::toJson([](const QJsonValue& value) { return value; });
}

LogoutResponse LogoutResponse::fromJson(const QJsonObject& json)
{
    QString code = json::readText(json, QStringLiteral("code"));
    // Read for its strict check alone; the text itself is dropped.
    json::readText(json, QStringLiteral("message"));
    return {std::move(code)};
}

AuthService::AuthService(std::shared_ptr<NetworkClient> client, QString baseUrl) : _client(std::move(client)), _baseUrl(std::move(baseUrl)) {}

QCoro::Task<QJsonObject> AuthService::_send(QByteArray method, QString path, std::optional<QString> authorization,
                                            std::optional<OrderedJsonObject> body, Authorization presents)
{
    // Copies on the frame: the service may be released while the request is under way.
    const auto client = _client;
    // _baseUrl is copied before the first suspension; past the co_await no member is touched,
    // which a release in between relies on.
    HttpRequest request{std::move(method), _baseUrl, std::move(path), {{"Authorization", std::move(authorization)}}, {},
                        std::move(body),   presents};
    const HttpResponse response = co_await client->send(std::move(request));
    co_return response.jsonObject();
}

QCoro::Task<LoginResponse> AuthService::login(LoginRequest request)
{
    const QJsonObject json = co_await _send("POST", QStringLiteral("api/v1/login"), std::nullopt, request.toJson());
    co_return LoginResponse::fromJson(json);
}

QCoro::Task<LoginResponse> AuthService::refresh(QString accessToken)
{
    const QJsonObject json = co_await _send("POST", QStringLiteral("api/v1/auth/managers/refresh"), accessToken, std::nullopt,
                                            Authorization::givenToken);
    co_return LoginResponse::fromJson(json);
}

QCoro::Task<CheckApiResponse> AuthService::check(QString accessToken)
{
    const QJsonObject json = co_await _send("GET", QStringLiteral("api/check"), accessToken, std::nullopt, Authorization::givenToken);
    // The code is not judged here: "1000" and "1111" both return normally, and the caller must
    // compare them.
    co_return CheckApiResponse::fromJson(json);
}

QCoro::Task<LogoutResponse> AuthService::logout(QString accessToken)
{
    const QJsonObject json = co_await _send("POST", QStringLiteral("api/v1/logout"), accessToken);
    co_return LogoutResponse::fromJson(json);
}
