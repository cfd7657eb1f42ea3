#pragma once

#include "models/user_model.h"
#include "services/api_response.h"
#include "services/network_client.h"

#include <QCoro/QCoroTask>

#include <memory>

struct LoginRequest {
    QString username;
    QString password;

    OrderedJsonObject toJson() const;
};

// Answer of login and refresh: "data" is the user with the token to present from now on.
struct LoginResponse : ApiResponse<UserModel> {
    // Prints "Error parsing LoginResponse: " and passes the failure on.
    static LoginResponse fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};

// Answer of check: "data" is held as it came (undefined when absent).
struct CheckApiResponse : ApiResponse<QJsonValue> {
    static CheckApiResponse fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};

// Answer of logout; not an envelope. "message" is checked, then dropped.
struct LogoutResponse {
    QString code;

    static LogoutResponse fromJson(const QJsonObject& json);
};

// Authentication endpoints of the realtor backend. Every call fails with the client's error
// on a transport failure or a status outside 200-299; none retries.
class AuthService {
public:
    AuthService(std::shared_ptr<NetworkClient> client, QString baseUrl);

    QCoro::Task<LoginResponse> login(LoginRequest request);
    QCoro::Task<LoginResponse> refresh(QString accessToken);
    QCoro::Task<CheckApiResponse> check(QString accessToken);
    QCoro::Task<LogoutResponse> logout(QString accessToken);

private:
    // Presents the stored token unless the endpoint asks about the token it was given.
    QCoro::Task<QJsonObject> _send(QByteArray method, QString path, std::optional<QString> authorization,
                                   std::optional<OrderedJsonObject> body = std::nullopt, Authorization presents = Authorization::storedToken);

    std::shared_ptr<NetworkClient> _client;
    QString _baseUrl;
};
